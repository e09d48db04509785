// The printer as the command layer sees it: a small link that writes a
// command, writes raster data, reads a reply with the rule of a query, reports
// status codes, logs, pauses and says whether the job is to stop. The printer
// commands (job_commands, page_header, raster_transfer) take it, as the
// cups-filters filter functions take their log and is-cancelled callbacks:
// the real link (transport.h) wires standard output, the side channel and the
// back channel of CUPS; a scripted one serves the tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "status_codes.h"

// How the reply to one kind of query is awaited (read_reply).
struct ReplyRule {
  double firstTimeout;                          // seconds
  std::chrono::milliseconds pauseAfterFirstNet;  // network connection only
  int furtherAttempts;                          // limit of further reads, 1 s each
  bool drainBeforeFurther;                      // drain request before each further read
};

inline constexpr ReplyRule LOCK_REPLY{2.0, std::chrono::milliseconds(2000), 4, false};
inline constexpr ReplyRule STATUS_REPLY{1.0, std::chrono::milliseconds(0), 3, false};
inline constexpr ReplyRule UNLOCK_REPLY{1.0, std::chrono::milliseconds(30), 3, true};
inline constexpr ReplyRule CANCEL_REPLY{1.0, std::chrono::milliseconds(0), 4, true};
inline constexpr ReplyRule END_OF_PAGE_REPLY{1.0, std::chrono::milliseconds(0), 3, true};

// The further reads of an exchange wait this long each.
inline constexpr double FURTHER_READ_TIMEOUT = 1.0;  // seconds

// The network pause after commands and packages.
inline constexpr std::chrono::milliseconds sleep_time{30};

// What a query brought back.
struct Reply {
  bool answered = false;  // a reply came in time
  int code = 0;           // reply_code() of the text, when answered
  StatusClass statusClass = StatusClass::None;  // Response_status_lever(code), when answered
  std::string text;       // the reply as received (for the log)
};

// The status code at the start of a reply: at most four characters after
// leading white space, converted like atol.
int reply_code(const char* text);

// A reply that came in time: its code and class taken from the text.
Reply answeredWith(const std::string& text);

class PrinterLink {
 public:
  explicit PrinterLink(int deviceType) : device_type(deviceType) {}
  virtual ~PrinterLink() = default;
  PrinterLink(const PrinterLink&) = delete;
  PrinterLink& operator=(const PrinterLink&) = delete;

  // Connection kind: 1 USB, 2 network socket, 0 neither (nothing reaches a printer).
  const int device_type;

  // Sends one command: logs it, writes it (kinds 1 and 2 only), drains the
  // backend's output (1.0 s at most) and pauses 30 ms on a network. Returns the
  // side-channel status of the drain request. A cancellation point before it
  // writes anything.
  virtual int printf_msg(const char* text) = 0;
  // Writes raster bytes as they are, whole (no cancellation point inside).
  // False when the output did not take them all.
  virtual bool writeData(const char* data, std::size_t length) = 0;
  // The reply exchange that follows a query, by the rule of the query. A
  // cancellation point while it waits.
  virtual Reply read_reply(const ReplyRule& rule) = 0;
  // Reports a status code (Response_status) and clears every printer-state
  // reason (ClearStatus), for the job of this link.
  virtual void report(int code) = 0;
  virtual void clearStatus() = 0;
  // One line for CUPS on standard error, its line end included.
  virtual void log(const std::string& line) = 0;
  // Sleeps for duration; a cancellation point.
  virtual void pause(std::chrono::milliseconds duration) = 0;
  // Throws JobStopped when the job is to stop (the is-cancelled test).
  virtual void cancellationPoint() = 0;
  // The time for the bounds of the polls.
  virtual std::chrono::steady_clock::time_point now() = 0;

  // A diagnostic: "DEBUG:[VORN-KR730DN][sendstage]" and the formatted text.
  void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A line for CUPS as formatted (an ERROR line, for example).
  void logf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  bool isNetwork() const { return device_type == 2; }
  // The 30 ms pause after a command or package on a network connection.
  void networkPause() {
    if (isNetwork()) pause(sleep_time);
  }
};
