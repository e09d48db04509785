// The CUPS side channel as a backend serves it: the stages send requests on
// their descriptor 4 (a socket pair with the app) and wait for the answer.
//
// A message is the command byte, the status byte, the data length as two
// bytes (most significant first) and the data (cups/sidechannel.c).
#pragma once

#include <cups/sidechannel.h>

#include <string>
#include <vector>

struct SideChannelMessage {
  cups_sc_command_t command = CUPS_SC_CMD_NONE;
  cups_sc_status_t status = CUPS_SC_STATUS_NONE;
  std::string data;
};

// Collects bytes and takes complete messages out of them.
class SideChannelDecoder {
 public:
  void feed(const char* bytes, std::size_t length);
  // The next complete message; false when none is complete yet.
  bool next(SideChannelMessage& message);

 private:
  std::string pending_;
};

std::string encodeSideChannel(const SideChannelMessage& message);

// What a printer answers to the requests other than draining: bidirectional
// (the printer replies), connected, its device id; anything else is not implemented.
SideChannelMessage answerQuery(const SideChannelMessage& request, const std::string& deviceId);
