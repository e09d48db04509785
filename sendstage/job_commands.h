// Job framing: lock, start, status, end, unlock and cancel at the printer.
//
// Each single exchange (LockPrinter, Status, UnlockPrinter, CancelJobOK) sends
// its query over the printer link and returns what came back; each loop
// around one (CheckLockPrinter, CheckStatus, CheckUnlockPrinter) returns its
// outcome and what it learnt for the job's flags. None of them touches the
// flags: the main loop does (job_flags.h).
#pragma once

#include <chrono>

#include "exchange.h"
#include "printer_link.h"

// How long the status and unlock polls wait at most for a printer that keeps
// reporting that it is busy or in error: long enough for the printer to print
// out a big job from its memory (or for someone to clear a jam), short enough
// that a stuck printer does not keep the job processing for ever.
inline constexpr std::chrono::seconds PRINTER_WAIT_LIMIT{30 * 60};

// The job's state text in the printer state file once the lock loop has given
// up after the sixth fingerprint refusal.
inline constexpr const char* FINGERPRINT_FAILURE_TEXT = "Finger Print Certificate Error";

// "Event=StartOfJob;" and "Event=EndOfJob;"; no reply is read.
void StartOfJob(PrinterLink& link);
void EndOfJob(PrinterLink& link);

// One "LockPrinter?" exchange, as the lock loop reads it.
enum class LockAnswer {
  Locked,              // 2, or 6244 (lift the finger)
  FingerprintRefused,  // 6018, 6021, 6033, 6035, 6245
  NotLocked,           // 1002
  Busy,                // any other code
  NoReply,
};
LockAnswer LockPrinter(PrinterLink& link);

// How the lock loop ended (the lock result of the job).
enum class LockOutcome {
  Locked,
  FingerprintRefused,  // gave up at the sixth refusal
  Unanswered,          // gave up at the sixth unanswered query; code 8 reported
};
LockOutcome CheckLockPrinter(PrinterLink& link);

// One "Status?" exchange.
Reply Status(PrinterLink& link);

// How the status poll after a cancellation by the printer ended.
struct PollEnd {
  bool locked = false;  // the printer said it is locked for the job (class 2)
  FlagNews news;
};
// Polls the printer until it is ready, locked, unlocked or has confirmed the
// cancellation; at most waitLimit, and at most three refused cancel queries.
PollEnd CheckStatus(PrinterLink& link, std::chrono::milliseconds waitLimit = PRINTER_WAIT_LIMIT);

// One "UnlockPrinter?" exchange.
Reply UnlockPrinter(PrinterLink& link);

// How the unlock at the end of the job ended.
struct UnlockEnd {
  // False when the unlock gave up: the printer neither released the job nor
  // confirmed its cancellation (an ERROR line says what it last answered).
  bool released = true;
  FlagNews news;
};
// Unlocks the printer at the end of the job. locked: the lock loop locked the
// printer (else the printer drops the job with one cancel query once it is
// unlocked); copies: the job's copies, 0 when never learnt; cancelled: the job
// is cancelled already (Flag_CancelJob), so a busy or failing printer is not
// waited for. Waits at most waitLimit while the printer reports busy or error.
UnlockEnd CheckUnlockPrinter(PrinterLink& link, bool locked, int copies, bool cancelled,
                             std::chrono::milliseconds waitLimit = PRINTER_WAIT_LIMIT);

// One "CancelJob?" exchange: cancelConfirmed when the printer answered 4 or
// did not answer at all (code 4 is then reported).
FlagNews CancelJobOK(PrinterLink& link);
