#include "end_stages.h"

#include <optional>
#include <string>

#include "cancellation.h"
#include "channel_access.h"
#include "cups_log.h"
#include "debug_line.h"
#include "job_commands.h"
#include "job_log_tail.h"
#include "job_options.h"
#include "other_stages.h"
#include "sendstage_state.h"
#include "status_report.h"

namespace {

void logPrintLogRecord() {
  debugLine("print log: printer=%s job=%s title=%s copies=%s resolution=%s paper=%s\n",
            escapeControl(PrinterName).c_str(), escapeControl(JobIdChar).c_str(),
            escapeControl(printLogRecord.title).c_str(), escapeControl(printLogRecord.copiesArgument).c_str(),
            escapeControl(printLogRecord.resolution).c_str(), escapeControl(printLogRecord.paperSize).c_str());
}

struct Cancellation {
  CancelCause cause;
  bool printerCancelled;
};

// The job is cancelled when the printer was never locked for it, or when the
// printer cancelled it (during a page, or in the status, unlock or cancel
// exchanges), or stopped answering there.
std::optional<Cancellation> cancellationOf(const JobCourse& course) {
  if (course.lockResult != 0) {
    if (course.lockUnanswered) return Cancellation{CancelCause::LostConnection, Flag_CancelJob != 0};
    return Cancellation{CancelCause::FingerprintRefused, true};
  }
  const bool printerCancelled = Flag_CancelJob != 0 || course.pages == PagesEnd::CancelledByPrinter;
  if (!printerCancelled) return std::nullopt;
  return Cancellation{Flag_communication == 1 ? CancelCause::LostConnection : CancelCause::ByPrinter, true};
}

// A job that printed nothing or lost pages, or that the printer never
// released, has failed; each has had its ERROR line where it was found.
bool failed(const JobCourse& course) {
  return !course.unlocked || course.pages == PagesEnd::NoPage || course.pages == PagesEnd::PlaneNotSent;
}

}  // namespace

void LoopEndOfPage() {
  debugLine(" in LoopEndOfPage start remove msgid\n");
  removeJobChannel();
  debugLine("GOTO: LoopEndOfPage;\n");
  EndOfJob();
}

bool LoopUnlockPrinter(int lockResult, int copies) {
  debugLine("GOTO: LoopUnlockPrinter;\n");
  return CheckUnlockPrinter(lockResult, copies);
}

int LoopEndJob(ParsedOptions& options, const JobCourse& course) {
  debugLine("GOTO: LoopEndJob;\n");
  options.reset();
  logRaw("STATE: -打印任务已删除\n");
  ClearStatus();
  // The channel is gone, so ripstage and codestage stop; what they leave is removed.
  waitForOtherStages();
  removeLeftoverPages();
  logPrintLogRecord();
  if (const std::optional<Cancellation> cancellation = cancellationOf(course)) {
    logRaw("This Job has been canceled;\n");
    return cancel_job(cancellation->cause, cancellation->printerCancelled);
  }
  appendNormalTail();
  Response_status(3);
  debugLine("        Program End!\n");
  Response_status(0);
  logRaw("INFO:打印机就绪\n");
  return failed(course) ? 1 : 0;
}
