#include "job_log_tail.h"

#include <ctime>
#include <string>

#include "debug_line.h"
#include "print_log.h"
#include "sendstage_state.h"
#include "status_report.h"

namespace {

constexpr int STATE_TEXT_SIZE = 200;

// The job's pages, paper and resolution, its line of the printer state file
// (at most 200 bytes) and the end time.
PrintLogTail currentTail() {
  char state[STATE_TEXT_SIZE] = {};
  readFile(PrinterStateFilePth.c_str(), JobIdChar.c_str(), state, STATE_TEXT_SIZE);
  PrintLogTail tail;
  tail.pageCont = pageCont;
  tail.paperSize = printLogRecord.paperSize;
  tail.resolution = printLogRecord.resolution;
  tail.statusText = state;
  tail.endTime = endTimeText(std::time(nullptr));
  return tail;
}

void append(const std::string& text) {
  if (!appendPrintLog(PrintLogPth, text)) {
    debugLine("open file error:%s \n", PrintLogPth.c_str());
    return;
  }
  debugLine("open file OK:%s \n", PrintLogPth.c_str());
}

}  // namespace

void appendNormalTail() { append(printLogTailNormal(currentTail())); }

void appendCancellationTail(bool cancelledByPrinter, bool signal15) {
  append(printLogTailCancelled(currentTail(), cancelledByPrinter, signal15));
}
