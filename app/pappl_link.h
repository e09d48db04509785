// The PAPPL device as the pump's printer link.
#pragma once

#include <pappl/pappl.h>

#include "device_pump.h"

class PapplPrinterLink : public PrinterLink {
 public:
  PapplPrinterLink(pappl_device_t* device, const char* printerDeviceId);
  bool send(const char* data, std::size_t length) override;
  ssize_t receive(char* buffer, std::size_t size) override;
  std::string deviceId() override { return deviceId_; }

 private:
  // Borrowed: the link never closes it, so the device must stay open for as long as the link is
  // used.
  pappl_device_t* device_;
  // Empty when the constructor was given a null id.
  std::string deviceId_;
};
