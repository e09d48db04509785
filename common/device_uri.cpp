/*
 * Sorts a device URI by searching it for two known prefixes, and reduces one that has neither to a
 * scheme for the error text.
 */
#include "device_uri.h"

#include <cstring>

#include "cups_log.h"

int deviceTypeOf(const char* deviceUri) {
  if (deviceUri == nullptr) return 0;
  if (std::strstr(deviceUri, "usb://") != nullptr) return 1;
  if (std::strstr(deviceUri, "socket://") != nullptr) return 2;
  return 0;
}

std::string unsupportedDeviceScheme(const char* deviceUri) {
  if (deviceUri == nullptr || *deviceUri == '\0' || deviceTypeOf(deviceUri) != 0) return "";
  const char* colon = std::strchr(deviceUri, ':');
  std::string scheme = colon != nullptr ? std::string(deviceUri, colon) : std::string(deviceUri);
  // A URI such as ":x" has nothing before the colon; the whole text is returned then, since an
  // empty result means there is nothing to report.
  if (scheme.empty()) scheme = deviceUri;
  return escapeControl(scheme);
}

std::string unsupportedDeviceMessage(const std::string& scheme) {
  return "ERROR: This queue prints to a \"" + scheme +
         "\" device, which the VORN KR730DN driver cannot drive: give the queue a usb:// or socket:// device URI "
         "(lpadmin -p QUEUE -v socket://ADDRESS:9100)\n";
}
