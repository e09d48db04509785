// Carries sendstage's output to the printer and the printer's replies back,
// as a CUPS backend does (backend/runloop.c): the stages' printer data goes to
// the device, each drain request of the side channel is answered once what
// came before it has been written, and a reply of the printer is passed into
// the back channel, where sendstage reads it.
//
// The printer speaks only when asked: after a query ("...?") and after
// "Event=EndOfPage;". sendstage drains after every command, so at a drain the
// data written since the previous one ends with the command just sent; when
// that command is a query, one reply is read from the device (which waits for
// it up to its own time limit) and handed on.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "side_channel.h"

// The printer as the pump sees it (the PAPPL device, or a stand-in in tests).
class PrinterLink {
 public:
  virtual ~PrinterLink() = default;
  // Writes all bytes and flushes them to the printer; false on failure.
  virtual bool send(const char* data, std::size_t length) = 0;
  // One read of what the printer sends, waiting up to the device's own limit;
  // the bytes read, or 0 or less when nothing came.
  virtual ssize_t receive(char* buffer, std::size_t size) = 0;
  // The printer's IEEE-1284 device id ("" when unknown).
  virtual std::string deviceId() = 0;
};

class DevicePump {
 public:
  // printerData: read end of sendstage's standard output (made non-blocking);
  // sideChannel: the app's end of the stages' descriptor 4; backChannel: the
  // write end of the stages' descriptor 3.
  DevicePump(PrinterLink& link, int printerData, int sideChannel, int backChannel);

  // Forwards what sendstage has written so far. Call when printerData is readable.
  void onPrinterData();
  // Answers the requests that have come. Call when sideChannel is readable.
  void onSideChannel();

  // sendstage's standard output has ended (it exited or closed it).
  bool printerDataEnded() const { return dataEnded_; }
  // The side channel has closed (every stage has ended).
  bool sideChannelEnded() const { return sideEnded_; }
  // "Event=EndOfPage;" commands passed to the printer.
  int pagesEnded() const { return pagesEnded_; }
  // Bytes passed to the printer.
  long long bytesSent() const { return bytesSent_; }
  // Writing to the printer failed once; later data is dropped.
  bool deviceFailed() const { return deviceFailed_; }

 private:
  void forward(const char* data, std::size_t length);
  void drain();
  void passReply();

  PrinterLink& link_;
  int printerData_;
  int sideChannel_;
  int backChannel_;
  SideChannelDecoder decoder_;
  std::string sinceDrain_;  // the end of what was written since the last drain
  bool dataEnded_ = false;
  bool sideEnded_ = false;
  bool deviceFailed_ = false;
  int pagesEnded_ = 0;
  long long bytesSent_ = 0;
};

// True when the data written before a drain ends with a command that the
// printer answers: a query ("...?") or "Event=EndOfPage;".
bool endsWithAnsweredCommand(const std::string& data);
