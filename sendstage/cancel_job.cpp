#include "cancel_job.h"

#include <cups/cups.h>

#include <string>

#include "cancel_program.h"
#include "cancellation.h"
#include "channel_access.h"
#include "cups_log.h"
#include "debug_line.h"
#include "install_paths.h"
#include "job_channel.h"
#include "job_commands.h"
#include "job_flags.h"
#include "job_log_tail.h"
#include "other_stages.h"
#include "status_codes.h"

namespace {

// The number the log and the print log give a cancellation by the computer or
// a lost connection: that of the termination signal. Any other cause is 0.
constexpr int SIGNAL_TERMINATION = 15;

// The computer (CUPS) cancelled the job, or the connection to the printer was
// lost: both are told as the termination signal.
bool byComputerOrLostConnection(CancelCause cause) {
  return cause == CancelCause::Terminated || cause == CancelCause::LostConnection;
}

// Steps 1 and 2 of both ways: the channel goes and the printer is told.
void removeChannelAndTellPrinter(SendJob& job, PrinterLink& printer) {
  removeJobChannel(job);
  const FlagNews cancel = CancelJobOK(printer);
  debugLine(" cancel job ret = %d\n", cancel.cancelConfirmed ? 0 : 1);
}

// A termination signal came while the cancellation ran: end at once.
int endShortWay(SendJob& job, PrinterLink& printer) {
  const TerminationBlock laterSignalsWait;
  job.token.answerSignals();
  removeChannelAndTellPrinter(job, printer);
  job.cancel_job_flag = 0;
  printer.clearStatus();
  printer.report(CODE_READY);
  logRaw("INFO:打印机就绪\n");
  return 0;
}

void runCancelCommand(const SendJob& job) {
  const CancelCommand command(installDir(), workspaceDir(), job.JobIdChar);
  logLine("[VORN-KR730DN][sendstage] cmd = %s\n", command.text().c_str());
  if (!command.valid()) {
    debugLine("no cancel program run: job id \"%s\" is not a job number\n", escapeControl(job.JobIdChar).c_str());
    return;
  }
  command.run();
}

// The job's line of the printer state file keeps the reason of a failure
// that the reports of the cancellation would otherwise overwrite.
void keepFailureRecord(const SendJob& job, CancelCause cause) {
  if (cause == CancelCause::FingerprintRefused) recordFingerprintFailure(job);
}

// The ERROR line of a cause that is a failure; none for a cancellation.
void reportFailure(const SendJob& job, CancelCause cause) {
  switch (cause) {
    case CancelCause::LostConnection:
      logLine("ERROR: The printer stopped answering, so the job was cancelled after %d pages, most likely the "
              "printer was switched off or its USB cable or network connection was lost\n",
              job.pageCont);
      break;
    case CancelCause::FingerprintRefused:
      logLine("ERROR: The printer refused the job: the fingerprint was not accepted (%s), most likely the finger "
              "was not recognised by the printer's reader or is not registered there\n",
              FINGERPRINT_FAILURE_TEXT);
      break;
    case CancelCause::NoChannel:
      if (channelKeyInUse(job.JobId)) {
        logLine("ERROR: The job could not be started: a System V semaphore set or shared memory segment with "
                "its job channel's key %d (0x%08x) exists that this driver cannot use, most likely left by an "
                "offline filter run as another user (cupsfilter as root); remove it as root with "
                "\"ipcrm -S %d -M %d\" (see ipcs)\n",
                job.JobId, static_cast<unsigned>(job.JobId), job.JobId, job.JobId);
      } else {
        logRaw("ERROR: The job could not be started: its job channel could not be set up, most likely the "
               "system's limit of System V semaphore sets or shared memory segments is reached (see ipcs -l)\n");
      }
      break;
    case CancelCause::Terminated:
    case CancelCause::ByPrinter:
      break;
  }
}

// Asks CUPS to cancel the job; the exit status. A cancellation that CUPS
// itself began needs nothing from it; any other must be taken by CUPS, or
// the job would show as completed.
int askCupsToCancel(const SendJob& job, CancelCause cause) {
  const int cancelled = cupsCancelJob(job.PrinterName.c_str(), job.JobId);
  const std::string lastError = cupsLastErrorString();
  logLine("[VORN-KR730DN][sendstage]cupsCancelJob int = %d\n", cancelled);
  logLine("[VORN-KR730DN][sendstage]cupsCancelJoblasterror = %s\n", lastError.c_str());
  if (cancelled != 0 || cause == CancelCause::Terminated) return 0;
  logLine("ERROR: CUPS did not take the cancellation of the job (%s), most likely the scheduler could not be "
          "reached; the job ends as failed instead\n",
          escapeControl(lastError).c_str());
  return 1;
}

int cancelWholly(SendJob& job, PrinterLink& printer, CancelCause cause, bool printerCancelled) {
  removeChannelAndTellPrinter(job, printer);
  job.cancel_job_flag = 1;
  const bool told15 = byComputerOrLostConnection(cause);
  if (told15) printer.report(CODE_NO_CONNECTION);
  logLine("[VORN-KR730DN][sendstage]signal SIGTERM int = %d\n", told15 ? SIGNAL_TERMINATION : 0);
  keepFailureRecord(job, cause);
  appendCancellationTail(job, printerCancelled, told15);
  printer.clearStatus();
  printer.report(CODE_READY_OR_PRINTING);
  keepFailureRecord(job, cause);
  removeLeftoverPages(job);
  runCancelCommand(job);
  // A termination signal that came while the cancel program ran ends the job here.
  job.token.check();
  logRaw("INFO:打印机就绪\n");
  reportFailure(job, cause);
  return askCupsToCancel(job, cause);
}

}  // namespace

int cancel_job(SendJob& job, PrinterLink& printer, CancelCause cause, bool printerCancelled) {
  job.token.answerSignals();
  try {
    return cancelWholly(job, printer, cause, printerCancelled);
  } catch (const JobStopped&) {
    return endShortWay(job, printer);
  }
}
