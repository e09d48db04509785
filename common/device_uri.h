// The device a queue prints to, as CUPS tells every filter in DEVICE_URI.
//
// The driver talks to the printer through the CUPS usb and socket backends
// only: both hand the printer's replies back on the back channel, which every
// job needs. Any other backend (ipp, lpd, dnssd, file, ...) cannot carry the
// printer's command language and its replies.
#pragma once

#include <string>

// Connection kind: 1 when the URI contains "usb://", else 2 when it contains
// "socket://", else 0 (also for no URI at all).
int deviceTypeOf(const char* deviceUri);

// The scheme of a device URI that the driver cannot drive ("ipp", "lpd",
// "dnssd", ...; the text before the first ':'), or the empty text when the
// driver can drive it or no URI is set (a filter run by hand).
std::string unsupportedDeviceScheme(const char* deviceUri);

// The one-line ERROR: message for CUPS that names the unsupported scheme.
std::string unsupportedDeviceMessage(const std::string& scheme);
