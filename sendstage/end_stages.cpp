#include "end_stages.h"

#include <optional>
#include <string>

#include "cancel_job.h"
#include "channel_access.h"
#include "cups_log.h"
#include "debug_line.h"
#include "job_flags.h"
#include "job_log_tail.h"
#include "job_options.h"
#include "other_stages.h"
#include "status_codes.h"

namespace {

void logPrintLogRecord(const SendJob& job) {
  const PrintLogRecord& record = job.printLogRecord;
  debugLine("print log: printer=%s job=%s title=%s copies=%s resolution=%s paper=%s\n",
            escapeControl(job.PrinterName).c_str(), escapeControl(job.JobIdChar).c_str(),
            escapeControl(record.title).c_str(), escapeControl(record.copiesArgument).c_str(),
            escapeControl(record.resolution).c_str(), escapeControl(record.paperSize).c_str());
}

struct Cancellation {
  CancelCause cause;
  bool printerCancelled;
};

// The job is cancelled when the printer was never locked for it, or when the
// printer cancelled it (during a page, or in the status, unlock or cancel
// exchanges), or stopped answering there.
std::optional<Cancellation> cancellationOf(const SendJob& job, const JobCourse& course) {
  if (course.lockResult == LockOutcome::Unanswered) {
    return Cancellation{CancelCause::LostConnection, job.Flag_CancelJob != 0};
  }
  if (course.lockResult == LockOutcome::FingerprintRefused) return Cancellation{CancelCause::FingerprintRefused, true};
  const bool printerCancelled = job.Flag_CancelJob != 0 || course.pages == PagesEnd::CancelledByPrinter;
  if (!printerCancelled) return std::nullopt;
  return Cancellation{job.Flag_communication == 1 ? CancelCause::LostConnection : CancelCause::ByPrinter, true};
}

// A job that printed nothing or lost pages, or that the printer never
// released, has failed; each has had its ERROR line where it was found.
bool failed(const JobCourse& course) {
  return !course.unlocked || course.pages == PagesEnd::NoPage || course.pages == PagesEnd::PlaneNotSent;
}

}  // namespace

void LoopEndOfPage(SendJob& job, PrinterLink& printer) {
  debugLine(" in LoopEndOfPage start remove msgid\n");
  removeJobChannel(job);
  debugLine("GOTO: LoopEndOfPage;\n");
  EndOfJob(printer);
}

bool LoopUnlockPrinter(SendJob& job, PrinterLink& printer, const JobCourse& course) {
  debugLine("GOTO: LoopUnlockPrinter;\n");
  const UnlockEnd end = CheckUnlockPrinter(printer, course.lockResult == LockOutcome::Locked, course.copies,
                                           job.Flag_CancelJob != 0);
  noteOutcome(job, end.news);
  return end.released;
}

int LoopEndJob(SendJob& job, PrinterLink& printer, ParsedOptions& options, const JobCourse& course) {
  debugLine("GOTO: LoopEndJob;\n");
  options.reset();
  logRaw("STATE: -打印任务已删除\n");
  printer.clearStatus();
  // The channel is gone, so ripstage and codestage stop; what they leave is removed.
  waitForOtherStages(job);
  removeLeftoverPages(job);
  logPrintLogRecord(job);
  if (const std::optional<Cancellation> cancellation = cancellationOf(job, course)) {
    logRaw("This Job has been canceled;\n");
    return cancel_job(job, printer, cancellation->cause, cancellation->printerCancelled);
  }
  appendNormalTail(job);
  printer.report(CODE_UNLOCKED);
  debugLine("        Program End!\n");
  printer.report(CODE_READY);
  logRaw("INFO:打印机就绪\n");
  return failed(course) ? 1 : 0;
}
