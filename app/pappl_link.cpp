/*
 * Carries the pump's traffic over a PAPPL device: a write succeeds only when the device took the
 * full length, and it is flushed at once so nothing waits in a buffer.
 */
#include "pappl_link.h"

PapplPrinterLink::PapplPrinterLink(pappl_device_t* device, const char* printerDeviceId)
    : device_(device), deviceId_(printerDeviceId != nullptr ? printerDeviceId : "") {}

bool PapplPrinterLink::send(const char* data, std::size_t length) {
  if (papplDeviceWrite(device_, data, length) != static_cast<ssize_t>(length)) return false;
  papplDeviceFlush(device_);
  return true;
}

ssize_t PapplPrinterLink::receive(char* buffer, std::size_t size) { return papplDeviceRead(device_, buffer, size); }
