// Sending a JBIG plane file in packages, and the end of page.
#pragma once

#include <string>

#include "exchange.h"
#include "printer_link.h"

inline constexpr long long PACKAGE_SIZE = 32768;

// The planes of a page.
enum class Plane { Black = 0, Red = 1 };

// How sending a plane ended; the numbers are those of the log.
enum class SendResult { Sent = 0, Failed = 3 };

// Sends the plane file at path, of the given size (taken right before the
// call), to the printer as packages. Failed when the file cannot be opened,
// delivers fewer bytes than expected, or the output does not take a package;
// the rest of the plane is then not sent. A cancellation point before every
// package, never inside one.
SendResult send_jbigdata(PrinterLink& link, const std::string& path, Plane plane, long long size);

// How the printer answered the end of page.
enum class PageAnswer {
  Accepted,      // any class but 6 and 9
  PlaneRequest,  // class 9 (2001, 2002): send the plane data (again)
  Cancelled,     // class 6: the job was cancelled at the printer
  NoAnswer,
};

// One "Event=EndOfPage;" exchange.
Reply EndOfPage(PrinterLink& link);

struct PageEnd {
  PageAnswer answer = PageAnswer::NoAnswer;
  FlagNews news;  // cancelConfirmed: the cancel query that follows a cancelled page was confirmed
};
// Sends the end of page and, when the printer cancelled the job, the cancel query.
PageEnd CheckEndOfPage(PrinterLink& link);

// Workspace scan filter: the plane files of the job ("<job>-...jbg").
bool selectfile(const std::string& name, const std::string& JobIdChar);
