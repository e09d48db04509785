#include "end_stages.h"

#include <cstdlib>
#include <string>

#include "cancellation.h"
#include "channel_access.h"
#include "cups_log.h"
#include "debug_line.h"
#include "job_commands.h"
#include "job_options.h"
#include "job_log_tail.h"
#include "sendstage_state.h"
#include "status_report.h"

namespace {

void logPrintLogRecord() {
  debugLine("print log: printer=%s job=%s title=%s copies=%s resolution=%s paper=%s\n",
            escapeControl(PrinterName).c_str(), escapeControl(JobIdChar).c_str(),
            escapeControl(printLogRecord.title).c_str(), escapeControl(printLogRecord.copiesArgument).c_str(),
            escapeControl(printLogRecord.resolution).c_str(), escapeControl(printLogRecord.paperSize).c_str());
}

}  // namespace

void LoopEndOfPage() {
  debugLine(" in LoopEndOfPage start remove msgid\n");
  removeJobChannel();
  debugLine("GOTO: LoopEndOfPage;\n");
  EndOfJob();
}

void LoopUnlockPrinter(int lockResult, int copies) {
  debugLine("GOTO: LoopUnlockPrinter;\n");
  CheckUnlockPrinter(lockResult, copies);
}

void LoopEndJob(ParsedOptions& options) {
  debugLine("GOTO: LoopEndJob;\n");
  options.reset();
  logRaw("STATE: -打印任务已删除\n");
  ClearStatus();
  logPrintLogRecord();
  if (Flag_CancelJob != 0) {
    logRaw("This Job has been canceled;\n");
    cancel_job(Flag_communication == 1 ? 15 : 0);
  }
  appendNormalTail();
  Response_status(3);
  debugLine("        Program End!\n");
  Response_status(0);
  logRaw("INFO:打印机就绪\n");
  std::exit(0);
}
