// One exchange with the printer, written once for every query: send it, await
// the reply by the query's rule, report the reply's code. And what exchanges
// tell the job's flags, as a value the main loop applies (job_flags.h).
#pragma once

#include "printer_link.h"

// Sends query, logs its drain status and reads the reply; an answered reply's
// code is reported (Response_status) before anyone acts on it.
Reply ask(PrinterLink& link, const char* query, const ReplyRule& rule);

// What a run of exchanges says of the connection: the latest exchange that
// tells wins. Flag_communication becomes 1 after Unanswered and 0 after
// Answered, and stays as it is after Nothing.
enum class ConnectionNews { Nothing, Answered, Unanswered };

// What the printer commands tell the job's flags besides their own result.
struct FlagNews {
  // The printer confirmed the cancellation of the job, or did not answer the
  // cancel query (which counts as confirmed): Flag_CancelJob becomes 1.
  bool cancelConfirmed = false;
  ConnectionNews connection = ConnectionNews::Nothing;

  // Adds the news of a later exchange.
  void add(const FlagNews& later);
};

// The news of "Status?" and "Event=EndOfPage;": whether the printer answered.
FlagNews answerNews(const Reply& reply);
// The news of "UnlockPrinter?" and "CancelJob?": only a missing answer tells.
FlagNews silenceNews(const Reply& reply);
