// The device URIs a queue may have, and which of them the driver can drive.
#include "device_uri.h"

#include <gtest/gtest.h>

namespace {

struct UriCase {
  const char* uri;
  int deviceType;
  // Empty for kinds 1 and 2, and also for an empty URI, which has kind 0 but no scheme to name.
  // Text without a colon counts whole as the scheme, and a newline in it is expected back as a
  // backslash and an n.
  const char* unsupportedScheme;
};

TEST(DeviceUri, KindAndSupport) {
  const UriCase cases[] = {
      {"usb://Vorn/KR730DN?serial=1", 1, ""},
      {"socket://192.0.2.1:9100", 2, ""},
      {"socket://[::1]:9100", 2, ""},
      {"ipp://printer.local/ipp/print", 0, "ipp"},
      {"ipps://printer.local/ipp/print", 0, "ipps"},
      {"lpd://192.0.2.1/queue", 0, "lpd"},
      {"dnssd://KR730DN._pdl-datastream._tcp.local/", 0, "dnssd"},
      {"file:///dev/null", 0, "file"},
      {"nocolon", 0, "nocolon"},
      {"evil\n:x", 0, "evil\\n"},
      {"", 0, ""},
  };
  for (const UriCase& c : cases) {
    EXPECT_EQ(deviceTypeOf(c.uri), c.deviceType) << c.uri;
    EXPECT_EQ(unsupportedDeviceScheme(c.uri), c.unsupportedScheme) << c.uri;
  }
  EXPECT_EQ(deviceTypeOf(nullptr), 0);
  EXPECT_EQ(unsupportedDeviceScheme(nullptr), "");
}

TEST(DeviceUri, MessageIsOneErrorLineNamingTheScheme) {
  const std::string message = unsupportedDeviceMessage("ipp");
  // With start position 0, rfind can match only at the very beginning, so this is a prefix check.
  EXPECT_EQ(message.rfind("ERROR: ", 0), 0u);
  EXPECT_NE(message.find("\"ipp\""), std::string::npos);
  EXPECT_NE(message.find("socket://"), std::string::npos);
  // The first newline must also be the last character, which rules out a second line.
  EXPECT_EQ(message.find('\n'), message.size() - 1);
}

}  // namespace
