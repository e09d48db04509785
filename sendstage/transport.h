// Sending commands to the printer and reading its replies.
//
// Commands go to standard output (the CUPS backend) as raw bytes, each followed
// by a drain request over the side channel; replies come back over the back
// channel. Every command of the printer language passes through printf_msg.
#pragma once

#include <cstddef>
#include <string>

// Writes all bytes to standard output, resuming after signals. False on error.
bool writePrinter(const void* data, std::size_t length);

// Sends one command: logs it, writes it (connection kinds 1 and 2 only), drains
// with a time-out of 1.0 s and pauses 30 ms on a network connection. Returns
// the side-channel status of the drain request.
int printf_msg(const char* text);

// How the reply to one kind of query is awaited.
struct ReplyRule {
  double firstTimeout;       // seconds
  long pauseAfterFirstNet;   // microseconds, network connection only
  int furtherAttempts;       // limit of further reads
  bool drainBeforeFurther;   // drain request before each further read
};

inline constexpr ReplyRule LOCK_REPLY{2.0, 2000000, 4, false};
inline constexpr ReplyRule STATUS_REPLY{1.0, 0, 3, false};
inline constexpr ReplyRule UNLOCK_REPLY{1.0, 30000, 3, true};
inline constexpr ReplyRule CANCEL_REPLY{1.0, 0, 4, true};
inline constexpr ReplyRule END_OF_PAGE_REPLY{1.0, 0, 3, true};

struct Reply {
  bool answered = false;
  int code = 0;        // reply_code() of the text, when answered
  std::string text;    // the reply as received (for the log)
};

// The reply exchange that follows a query.
Reply read_reply(const ReplyRule& rule);

// The status code at the start of a reply: at most four characters after
// leading white space, converted like atol.
int reply_code(const char* text);
