#include "end_stages.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cancellation.h"
#include "channel_access.h"
#include "cups_log.h"
#include "debug_line.h"
#include "install_paths.h"
#include "job_commands.h"
#include "job_options.h"
#include "job_log_tail.h"
#include "sendstage_state.h"
#include "status_report.h"
#include "workspace.h"

namespace {

void logPrintLogRecord() {
  debugLine("print log: printer=%s job=%s title=%s copies=%s resolution=%s paper=%s\n",
            escapeControl(PrinterName).c_str(), escapeControl(JobIdChar).c_str(),
            escapeControl(printLogRecord.title).c_str(), escapeControl(printLogRecord.copiesArgument).c_str(),
            escapeControl(printLogRecord.resolution).c_str(), escapeControl(printLogRecord.paperSize).c_str());
}

// How long the end of the job waits for codestage to finish: 300 x 100 ms.
constexpr int CODESTAGE_END_POLLS = 300;
constexpr useconds_t CODESTAGE_END_POLL_US = 100000;

// Page and plane files of this job that no stage will take any more: pages
// after a cancellation by the printer, pages beyond the announced page count,
// pages that were never sent. codestage may still be writing some, so they
// are removed once it has ended (or after the wait).
void removeLeftoverPages() {
  const std::string workspace = workspaceDir();
  for (int poll = 0; poll < CODESTAGE_END_POLLS && markerExists(JobIdChar.c_str(), workspace.c_str(), "codestage");
       ++poll) {
    usleep(CODESTAGE_END_POLL_US);
  }
  for (const std::string& name : removeJobPageAndPlaneFiles(workspace, JobIdChar)) {
    debugLine("removed %s, left over at the end of the job\n", escapeControl(name).c_str());
  }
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
  removeLeftoverPages();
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
