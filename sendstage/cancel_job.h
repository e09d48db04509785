// Ending a job that is cancelled: by CUPS (the termination signal), by the
// printer, or because the printer stopped answering, refused the job or the
// job channel could not be had.
#pragma once

#include "printer_link.h"
#include "send_job.h"

// Why a job is cancelled.
enum class CancelCause {
  Terminated,          // the termination signal: CUPS cancels the job
  LostConnection,      // the printer stopped answering
  ByPrinter,           // the printer cancelled the job
  FingerprintRefused,  // the printer refused the fingerprint six times
  NoChannel,           // the job channel could not be set up
};

// The cancellation, in this order: removes the channel, tells the printer
// ("CancelJob?"), reports the lost connection (code 8) when the computer or
// the connection ended the job, writes the cancellation tail of the print log
// (naming the printer as a cause when printerCancelled), clears the state and
// reports code 1, removes the job's leftover pages, runs the cancel program,
// reports the printer ready and asks CUPS to cancel the job.
//
// The termination signals recorded so far count as answered by it. A further
// one that stops it midway takes the short way: the channel removed, the
// printer told, the state cleared, code 0 and ready reported, and nothing
// more; signals that come while the short way runs are held off. The cancel
// program is waited for to its end (its callers rely on its having returned);
// a signal meanwhile takes the short way right after it.
//
// Returns the exit status: 0, or 1 when the cancellation did not come from
// CUPS and CUPS did not take it (an ERROR line says so; the job must not show
// as completed). A failure as cause gets its ERROR line too.
int cancel_job(SendJob& job, PrinterLink& printer, CancelCause cause, bool printerCancelled);
