// Job framing: lock, start, status, end, unlock and cancel at the printer.
#pragma once

#include "transport.h"

// How long the status and unlock polls wait at most for a printer that keeps
// reporting that it is busy or in error: long enough for the printer to print
// out a big job from its memory (or for someone to clear a jam), short enough
// that a stuck printer does not keep the job processing for ever.
inline constexpr double PRINTER_WAIT_LIMIT = 30 * 60;  // seconds

// The job's state text in the printer state file once the lock loop has given
// up after the sixth fingerprint refusal.
inline constexpr const char* FINGERPRINT_FAILURE_TEXT = "Finger Print Certificate Error";

void StartOfJob();
int LockPrinter();
int CheckLockPrinter();
int Status();
// Polls the printer after it cancelled the job, at most waitLimit seconds.
void CheckStatus(double waitLimit = PRINTER_WAIT_LIMIT);
// One unlock exchange; the reply (or its absence) in *answer when given.
int UnlockPrinter(Reply* answer = nullptr);
// Unlocks the printer at the end of the job, waiting at most waitLimit seconds
// while it reports busy or in error. False when it gave up: the printer
// neither released the job nor confirmed its cancellation (an ERROR line says
// what it last answered).
bool CheckUnlockPrinter(int lockResult, int copies, double waitLimit = PRINTER_WAIT_LIMIT);
int CancelJobOK();
void EndOfJob();
// Puts the fingerprint failure into the job's line of the printer state file.
void recordFingerprintFailure();
