// The real printer link: commands and raster data on standard output (which
// CUPS hands to the backend), a drain request over the side channel after every
// command, replies from the back channel.
#pragma once

#include <cstddef>

#include "printer_link.h"

struct SendJob;

class CupsLink : public PrinterLink {
 public:
  // The link of the job: its connection kind, its stop token, its status record.
  explicit CupsLink(const SendJob& job);

  int printf_msg(const char* text) override;
  bool writeData(const char* data, std::size_t length) override;
  Reply read_reply(const ReplyRule& rule) override;
  void report(int code) override;
  void clearStatus() override;
  void log(const std::string& line) override;
  void pause(std::chrono::milliseconds duration) override;
  void cancellationPoint() override;
  std::chrono::steady_clock::time_point now() override;

 private:
  const SendJob& job_;
};
