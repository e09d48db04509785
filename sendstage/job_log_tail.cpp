/*
 * Gathers the closing facts of a job into one PrintLogTail and appends the formatted text to the
 * job's print log. The two public functions differ just in the formatter they choose.
 */
#include "job_log_tail.h"

#include <ctime>
#include <string>

#include "debug_line.h"
#include "print_log.h"
#include "send_job.h"
#include "status_report.h"

namespace {

constexpr int STATE_TEXT_SIZE = 200;

// The job's pages, paper and resolution, its line of the printer state file
// (at most 200 bytes) and the end time.
PrintLogTail currentTail(const SendJob& job) {
  char state[STATE_TEXT_SIZE] = {};
  // Read afresh here, so the tail gets the state text as it stands at this call.
  readFile(job.PrinterStateFilePth.c_str(), job.JobIdChar.c_str(), state, STATE_TEXT_SIZE);
  PrintLogTail tail;
  tail.pageCont = job.pageCont;
  tail.paperSize = job.printLogRecord.paperSize;
  tail.resolution = job.printLogRecord.resolution;
  tail.statusText = state;
  tail.endTime = endTimeText(std::time(nullptr));
  return tail;
}

// A print log that cannot be opened costs a debug line: callers get no result and carry on.
void append(const SendJob& job, const std::string& text) {
  if (!appendPrintLog(job.PrintLogPth, text)) {
    debugLine("open file error:%s \n", job.PrintLogPth.c_str());
    return;
  }
  debugLine("open file OK:%s \n", job.PrintLogPth.c_str());
}

}  // namespace

void appendNormalTail(const SendJob& job) { append(job, printLogTailNormal(currentTail(job))); }

void appendCancellationTail(const SendJob& job, bool cancelledByPrinter, bool byComputerOrLostConnection) {
  append(job, printLogTailCancelled(currentTail(job), cancelledByPrinter, byComputerOrLostConnection));
}
