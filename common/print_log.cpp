/*
 * Builds the head and the tail of a log entry as strings and appends text to the log file. Only
 * writePrintLogHead does both; a tail goes back to the caller, who passes it to appendPrintLog.
 * endTime is inserted unescaped and must bring its own line end, as endTimeText gives it.
 */
#include "print_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cups_log.h"
#include "workspace.h"

namespace {

// Indexed by tm_wday, where 0 is Sunday, so the order matters.
constexpr const char* WEEKDAYS[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};

const std::string NORMAL_SEPARATOR = "\n" + std::string(34, '=') + "\n\n";
const std::string CANCEL_SEPARATOR = "\n" + std::string(26, '=') + "\n\n";

std::string line(const char* label, const std::string& value) { return std::string(label) + value + "\n"; }

// The status text is the job's line of the printer state file, line end
// included; only that last line end is kept as it is.
std::string statusLine(const std::string& status) {
  // The last line end is set aside so that escapeControl does not see it. "ok\n" gives the label,
  // "ok" and two line ends, thus an empty line after it; "ok" gives one line end.
  std::string body = status;
  bool lineEnd = !body.empty() && body.back() == '\n';
  if (lineEnd) body.pop_back();
  return "打印状态：" + escapeControl(body) + (lineEnd ? "\n" : "") + "\n";
}

std::string tailStart(const PrintLogTail& tail) {
  return line("打印页数：", std::to_string(tail.pageCont)) + line("纸张尺寸：", escapeControl(tail.paperSize)) +
         line("分辨率：", escapeControl(tail.resolution));
}

}  // namespace

std::string getTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[96];
  // tm_year counts from 1900 and tm_mon from 0: 124 and 2 print as 2024年3月.
  std::snprintf(text, sizeof text, "%d年%d月%d日 %s %d：%d：%d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                WEEKDAYS[tm.tm_wday % 7], tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string getTime() { return getTime(std::time(nullptr)); }

std::string endTimeText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  // The fallback is a bare line end, so the text after "EndTime:" still starts on a new line.
  if (asctime_r(&tm, text) == nullptr) return "\n";
  return text;
}

std::string printLogHeadText(const PrintLogHead& head, const std::string& dateText) {
  std::string text = "\n\n" + line("打印日期：", dateText);
  if (head.deviceType == 1 || head.deviceType == 2) text += line("打印机名称：", escapeControl(head.printerName));
  text += line("任务编号：", escapeControl(head.jobId));
  text += line("用户名：", escapeControl(head.user));
  text += line("文件名称：", escapeControl(head.title));
  text += line("打印份数：", escapeControl(head.copies));
  return text;
}

void writePrintLogHead(const PrintLogHead& head, const std::string& logPath) {
  appendPrintLog(logPath, printLogHeadText(head, getTime()));
}

std::string printLogTailNormal(const PrintLogTail& tail) {
  return tailStart(tail) + statusLine(tail.statusText) + "EndTime:" + tail.endTime + NORMAL_SEPARATOR;
}

// The status line appears only with a cause; with neither flag set, the separator follows the end
// time directly.
std::string printLogTailCancelled(const PrintLogTail& tail, bool cancelledByPrinter, bool signal15) {
  std::string text = tailStart(tail) + "EndTime:" + tail.endTime;
  if (cancelledByPrinter) text += statusLine(tail.statusText) + "Print Job Canceled from the Printer\n";
  if (signal15) text += statusLine(tail.statusText) + "Print Job Canceled from the Computer or USB Lost Connect\n";
  return text + CANCEL_SEPARATOR;
}

// True means only that the log was opened; a write error ends the loop without changing the
// result.
bool appendPrintLog(const std::string& logPath, const std::string& text) {
  int fd = openNoFollow(logPath, O_WRONLY | O_APPEND | O_CREAT, 0640);
  if (fd < 0) return false;
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {  // one write; a short one (disk full) is finished where possible
    ssize_t n = write(fd, data, left);
    if (n < 0) {
      // An interrupted write stored nothing, so the same bytes are tried again.
      if (errno == EINTR) continue;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  close(fd);
  return true;
}
