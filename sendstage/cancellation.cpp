#include "cancellation.h"

#include <cups/cups.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "cancel_program.h"
#include "channel_access.h"
#include "cups_log.h"
#include "debug_line.h"
#include "install_paths.h"
#include "job_commands.h"
#include "job_log_tail.h"
#include "other_stages.h"
#include "sendstage_state.h"
#include "status_report.h"

namespace {

// Where the cancellation stands. The hook reads it to decide what a pending
// termination signal means at a cancellation point.
enum class CancelStage { None, Running, ShortWay };
CancelStage cancelStage = CancelStage::None;
// Termination signals already answered by the running cancellation.
std::sig_atomic_t signalsAnswered = 0;

constexpr int SIGNAL_TERMINATION = 15;

// Set once standard error has gone away (the scheduler is gone). From then on
// the signal handlers write nothing: a write to the broken pipe raises the
// broken-pipe signal again, and its handler would run for ever.
volatile std::sig_atomic_t stderrBroken = 0;

// The termination handler only counts; the main flow acts at its next
// cancellation point, where no command or package is half written.
void onTermination(int) { TermSignalCount = TermSignalCount + 1; }

// "[VORN-KR730DN][sendstage]signal <name> int = <n>\n", built and written with
// async-signal-safe means only.
void logSignal(const char* name, int signalNumber) {
  char line[96];
  std::size_t at = 0;
  auto put = [&](const char* text) {
    while (*text != '\0' && at < sizeof line - 1) line[at++] = *text++;
  };
  put("[VORN-KR730DN][sendstage]signal ");
  put(name);
  put(" int = ");
  char digits[11];
  formatDecimal(digits, signalNumber < 0 ? 0u : static_cast<unsigned>(signalNumber));
  put(digits);
  put("\n");
  if (stderrBroken != 0) return;
  const int savedErrno = errno;
  if (write(STDERR_FILENO, line, at) < 0 && errno == EPIPE) stderrBroken = 1;
  errno = savedErrno;
}

void pipeSig(int signalNumber) { logSignal("SIGPIPE", signalNumber); }
void continuei(int signalNumber) { logSignal("SIGCONT", signalNumber); }
void hangup(int signalNumber) { logSignal("SIGHUP", signalNumber); }

// No SA_RESTART: a blocking call returns with EINTR when a signal arrives. The
// signal itself stays blocked while its handler runs.
void installHandler(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, signalNumber);
  action.sa_flags = 0;
  sigaction(signalNumber, &action, nullptr);
}

// Runs at every cancellation point while a termination signal is pending.
void onCancellationPoint() {
  switch (cancelStage) {
    case CancelStage::None:
      std::exit(cancel_job(CancelCause::Terminated, Flag_CancelJob != 0));
    case CancelStage::Running:
      if (TermSignalCount > signalsAnswered) cancel_job(CancelCause::Terminated, Flag_CancelJob != 0);
      return;
    case CancelStage::ShortWay:
      return;
  }
}

void runCancelCommand() {
  const CancelCommand command(installDir(), workspaceDir(), JobIdChar);
  logLine("[VORN-KR730DN][sendstage] cmd = %s\n", command.text().c_str());
  if (!command.valid()) {
    debugLine("no cancel program run: job id \"%s\" is not a job number\n", escapeControl(JobIdChar).c_str());
    return;
  }
  command.run();
}

[[noreturn]] void endShortWay() {
  cancel_job_flag = 0;
  ClearStatus();
  Response_status(0);
  logRaw("INFO:打印机就绪\n");
  std::exit(0);
}

// The job's line of the printer state file keeps the reason of a failure
// that the reports of the cancellation would otherwise overwrite.
void keepFailureRecord(CancelCause cause) {
  if (cause == CancelCause::FingerprintRefused) recordFingerprintFailure();
}

// The ERROR line of a cause that is a failure; none for a cancellation.
void reportFailure(CancelCause cause) {
  switch (cause) {
    case CancelCause::LostConnection:
      logLine("ERROR: The printer stopped answering, so the job was cancelled after %d pages, most likely the "
              "printer was switched off or its USB cable or network connection was lost\n",
              pageCont);
      break;
    case CancelCause::FingerprintRefused:
      logLine("ERROR: The printer refused the job: the fingerprint was not accepted (%s), most likely the finger "
              "was not recognised by the printer's reader or is not registered there\n",
              FINGERPRINT_FAILURE_TEXT);
      break;
    case CancelCause::NoChannel:
      logRaw("ERROR: The job could not be started: its job channel could not be set up, most likely the "
             "system's limit of System V semaphore sets or shared memory segments is reached (see ipcs -l)\n");
      break;
    case CancelCause::Terminated:
    case CancelCause::ByPrinter:
      break;
  }
}

// Asks CUPS to cancel the job; the exit status. A cancellation that CUPS
// itself began needs nothing from it; any other must be taken by CUPS, or
// the job would show as completed.
int askCupsToCancel(CancelCause cause) {
  const int cancelled = cupsCancelJob(PrinterName.c_str(), JobId);
  const std::string lastError = cupsLastErrorString();
  logLine("[VORN-KR730DN][sendstage]cupsCancelJob int = %d\n", cancelled);
  logLine("[VORN-KR730DN][sendstage]cupsCancelJoblasterror = %s\n", lastError.c_str());
  if (cancelled != 0 || cause == CancelCause::Terminated) return 0;
  logLine("ERROR: CUPS did not take the cancellation of the job (%s), most likely the scheduler could not be "
          "reached; the job ends as failed instead\n",
          escapeControl(lastError).c_str());
  return 1;
}

}  // namespace

void installSignalHandlers() {
  installHandler(SIGPIPE, pipeSig);
  installHandler(SIGCONT, continuei);
  installHandler(SIGHUP, hangup);
  installHandler(SIGTERM, onTermination);
  cancellationHook = onCancellationPoint;
}

int cancel_job(CancelCause cause, bool printerCancelled) {
  const bool secondEntry = cancelStage != CancelStage::None;
  if (secondEntry) {
    cancelStage = CancelStage::ShortWay;
  } else {
    cancelStage = CancelStage::Running;
    signalsAnswered = TermSignalCount;
  }

  removeJobChannel();
  const int cancelResult = CancelJobOK();
  debugLine(" cancel job ret = %d\n", cancelResult);
  if (secondEntry) endShortWay();

  cancel_job_flag = 1;
  // The termination signal and a printer that stopped answering are told as signal 15.
  const bool signal15 = cause == CancelCause::Terminated || cause == CancelCause::LostConnection;
  const int signalNumber = signal15 ? SIGNAL_TERMINATION : 0;
  if (signal15) Response_status(8);
  logLine("[VORN-KR730DN][sendstage]signal SIGTERM int = %d\n", signalNumber);
  keepFailureRecord(cause);
  appendCancellationTail(printerCancelled, signal15);
  ClearStatus();
  Response_status(1);
  keepFailureRecord(cause);
  removeLeftoverPages();
  runCancelCommand();
  // A termination signal that came while the cancel program ran ends the job here.
  cancellationPoint();
  logRaw("INFO:打印机就绪\n");
  reportFailure(cause);
  return askCupsToCancel(cause);
}
