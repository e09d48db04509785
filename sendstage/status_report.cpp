// Printer status codes: their CUPS lines, their classes, and the two state files.
#include "status_report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cups_log.h"
#include "install_paths.h"
#include "printer_reasons.h"
#include "send_job.h"
#include "write_all.h"

namespace {

// How a code is told to CUPS.
enum class Report {
  ReasonAndInfo,  // "STATE: +<text>" and "INFO: <text>"
  Info,           // "INFO:<text>"
  Warning,        // "WARNING:<text>"
};

struct CodeText {
  int code;
  Report report;
  const char* text;
};

// Every code the printer may send, with its text. Reasons in ascending code order.
const CodeText CODE_TEXTS[] = {
    {4, Report::ReasonAndInfo, "打印任务已删除"},
    {5, Report::ReasonAndInfo, "打印任务已删除"},
    {9, Report::ReasonAndInfo, "打印任务已删除"},
    {3000, Report::ReasonAndInfo, "3000SettingsUndefined"},
    {3004, Report::ReasonAndInfo, "前盖打开"},
    {3009, Report::ReasonAndInfo, "后盖打开"},
    {3010, Report::ReasonAndInfo, "硒鼓已到使用寿命"},
    {3016, Report::ReasonAndInfo, "纸张类型不正确"},
    {3017, Report::ReasonAndInfo, "取纸卡纸"},
    {3018, Report::ReasonAndInfo, "进纸卡纸"},
    {3019, Report::ReasonAndInfo, "打印机卡纸"},
    {3020, Report::ReasonAndInfo, "出纸卡纸"},
    {3025, Report::ReasonAndInfo, "反向卡纸"},
    {3026, Report::ReasonAndInfo, "托盘卡纸"},
    {3030, Report::ReasonAndInfo, "黑色墨粉少"},
    {3038, Report::ReasonAndInfo, "内存不足请等待"},
    {3063, Report::ReasonAndInfo, "红色墨粉少"},
    {3064, Report::ReasonAndInfo, "反面卡纸"},
    {3065, Report::ReasonAndInfo, "数据格式错误"},
    {3066, Report::ReasonAndInfo, "纸张尺寸不符"},
    {3068, Report::ReasonAndInfo, "3068WrongJBIGFormat;"},
    {3069, Report::ReasonAndInfo, "数据解码错误"},
    {3070, Report::ReasonAndInfo, "打印机内有纸"},
    {3071, Report::ReasonAndInfo, "打印机内有纸"},
    {3072, Report::ReasonAndInfo, "打印机内有纸"},
    {3073, Report::ReasonAndInfo, "预热错误"},
    {3074, Report::ReasonAndInfo, "机器过热"},
    {3075, Report::ReasonAndInfo, "墨盒错误"},
    {3076, Report::ReasonAndInfo, "手动进纸盘有纸"},
    {3077, Report::ReasonAndInfo, "手动进纸失败"},
    {3078, Report::ReasonAndInfo, "无纸"},
    {3079, Report::ReasonAndInfo, "手动进纸盘无纸"},
    {3080, Report::ReasonAndInfo, "纸盒1无纸"},
    {3081, Report::ReasonAndInfo, "纸盒2无纸"},
    {3082, Report::ReasonAndInfo, "纸盒3无纸"},
    {3083, Report::ReasonAndInfo, "纸盒1搓纸失败"},
    {3084, Report::ReasonAndInfo, "纸盒2搓纸失败"},
    {3085, Report::ReasonAndInfo, "纸盒3搓纸失败"},
    {3171, Report::ReasonAndInfo, "LSU-Black-Error-002"},
    {3172, Report::ReasonAndInfo, "LSU-Black-Error-001"},
    {4000, Report::ReasonAndInfo, "4000FlashError"},
    {4001, Report::ReasonAndInfo, "TestMode-error"},
    {4002, Report::ReasonAndInfo, "激光单元错误！"},
    {5002, Report::ReasonAndInfo, "状态确认错误"},
    {5003, Report::ReasonAndInfo, "非列表中设备"},
    {5004, Report::ReasonAndInfo, "搜索中…………"},
    {5013, Report::ReasonAndInfo, "打印从另一台计算机发送的数据时出现错误"},
    {5014, Report::ReasonAndInfo, "打印从另一个端口发送的数据时出现错误"},
    {6000, Report::ReasonAndInfo, "指纹操作成功"},
    {6001, Report::ReasonAndInfo, "指纹操作失败"},
    {6002, Report::ReasonAndInfo, "请输入指纹"},
    {6017, Report::ReasonAndInfo, "注册指纹失败"},
    {6018, Report::ReasonAndInfo, "该指纹不存在"},
    {6019, Report::ReasonAndInfo, "无指纹输入"},
    {6020, Report::ReasonAndInfo, "选中的指纹不为空"},
    {6021, Report::ReasonAndInfo, "无存储指纹"},
    {6022, Report::ReasonAndInfo, "指纹存储已满"},
    {6025, Report::ReasonAndInfo, "该指纹已存在"},
    {6033, Report::ReasonAndInfo, "指纹图像质量不好"},
    {6035, Report::ReasonAndInfo, "指纹操作超时"},
    {6065, Report::ReasonAndInfo, "取消指纹操作"},
    {6096, Report::ReasonAndInfo, "选中的指纹不存在"},
    {6176, Report::ReasonAndInfo, "识别指纹成功"},
    {6177, Report::ReasonAndInfo, "注册指纹成功"},
    {6178, Report::ReasonAndInfo, "指纹删除成功"},
    {6179, Report::ReasonAndInfo, "删除所有指纹成功"},
    {6180, Report::ReasonAndInfo, "请等待...."},
    {6244, Report::ReasonAndInfo, "请离开手指"},
    {6245, Report::ReasonAndInfo, "指纹模块通讯错误"},

    {0, Report::Info, "打印机就绪"},
    {3, Report::Info, "打印机就绪"},
    {10, Report::Info, "打印机就绪"},
    {20, Report::Info, "打印机就绪"},
    {21, Report::Info, "打印机就绪"},
    {2, Report::Info, "打印中…………"},
    {1001, Report::Info, "打印中…………"},
    {6, Report::Info, "锁定打印"},
    {200, Report::Info, "SleepMode=5"},
    {205, Report::Info, "InstalledMemory=8"},
    {300, Report::Info, "TonerRemain=100"},
    {500, Report::Info, "OPCRemain=100"},
    {600, Report::Info, "PaperSource=auto"},
    {1002, Report::Info, "打印未锁定"},
    {1003, Report::Info, "打印预热中"},
    {1005, Report::Info, "正在取消作业………"},
    {1010, Report::Info, "打印机正在工作中，请等待"},
    {1011, Report::Info, "打印机正在工作中，请等待"},
    {1012, Report::Info, "请安装新硒鼓"},
    {1013, Report::Info, "TestMode"},

    {2006, Report::Warning, "黑色墨粉不足"},
    {2007, Report::Warning, "无红色硒鼓"},
    {2008, Report::Warning, "黑色硒鼓不匹配"},
    {2009, Report::Warning, "省电模式"},
    {2010, Report::Warning, "无黑色硒鼓"},
    {2011, Report::Warning, "红色硒鼓不匹配"},
    {2012, Report::Warning, "红色墨粉不足"},
    {2013, Report::Warning, "纸盒1未到位"},
    {2014, Report::Warning, "纸盒2未到位"},
    {2015, Report::Warning, "纸盒3未到位"},
    {2016, Report::Warning, "反向托盘未到位"},
};

// The texts of the codes that have lines of their own.
constexpr const char* NO_CONNECTION_TEXT = "通讯错误";
constexpr const char* UNKNOWN_TEXT = "VORN未知错误";

struct StateText {
  int code;
  const char* text;
};

// The English state texts of the printer state file; "OK" for every other code.
const StateText STATE_TEXTS[] = {
    {4, "Print Job deleated"},
    {5, "Print Job deleated"},
    {9, "Print Job deleated"},
    {8, "Failed to connect to printer"},
    {2008, "Media Size Error"},
    {2010, "Media Size Error"},
    {3019, "Pick Paper Error"},
    {3025, "OutPut Paper Jam"},
    {3070, "Printer Jam"},
    {3071, "Printer Jam"},
    {3072, "Printer Jam"},
    {3074, "Printer over heat"},
    {6018, "Finger Print does not exist"},
    {6035, "Finger Print Time out"},
};

struct CodeRange {
  int first, last;
  StatusClass statusClass;
};

// Status classes: the first matching range wins; codes in none are class 0.
const CodeRange CLASS_RANGES[] = {
    {3000, 3029, StatusClass::Error},
    {3031, 3037, StatusClass::Error},
    {3039, 3062, StatusClass::Error},
    {3064, 5012, StatusClass::Error},
    {6002, 6002, StatusClass::Error},
    {2003, 2008, StatusClass::Error},
    {2010, 2016, StatusClass::Error},
    {CODE_LOCKED, CODE_LOCKED, StatusClass::Locked},
    {CODE_UNLOCKED, CODE_UNLOCKED, StatusClass::Unlocked},
    {CODE_CANCELLED, CODE_CANCELLED, StatusClass::Cancelled},
    {CODE_MEMORY_FULL, CODE_MEMORY_FULL, StatusClass::MemoryFull},
    {CODE_PLANE_REQUEST_FIRST, CODE_PLANE_REQUEST_LAST, StatusClass::PlaneRequest},
};

const CodeText* findCode(int code) {
  for (const CodeText& entry : CODE_TEXTS)
    if (entry.code == code) return &entry;
  return nullptr;
}

const char* stateTextOf(int code, int Flag_Lock) {
  if (code == CODE_READY_OR_PRINTING && Flag_Lock == 0) return "Ready";
  for (const StateText& entry : STATE_TEXTS)
    if (entry.code == code) return entry.text;
  return "OK";
}

// Beside a condition's own text, the standard keyword it means, for the IPP
// clients and desktops that read printer-state-reasons as keywords.
void writeStandardReason(const char* text) {
  if (const char* keyword = standardReasonOf(text)) logLine("STATE: +%s\n", keyword);
}

void writeCodeLines(int code, int Flag_Lock) {
  if (const CodeText* entry = findCode(code)) {
    switch (entry->report) {
      case Report::ReasonAndInfo:
        logLine("STATE: +%s\n", entry->text);
        logLine("INFO: %s\n", entry->text);
        break;
      case Report::Info:
        logLine("INFO:%s\n", entry->text);
        break;
      case Report::Warning:
        // A warning sets its keyword too: a toner running low or a missing
        // tray is what a desktop should show beside the queue.
        logLine("WARNING:%s\n", entry->text);
        break;
    }
    if (entry->report != Report::Info) writeStandardReason(entry->text);
    return;
  }
  if (code == CODE_READY_OR_PRINTING) {
    logLine("INFO:%s\n", Flag_Lock == 0 ? "打印机就绪" : "打印中…………");
  } else if (code == CODE_NO_CONNECTION) {
    logLine("INFO: %s\n", NO_CONNECTION_TEXT);
    logLine("STATE: +%s\n", NO_CONNECTION_TEXT);
    writeStandardReason(NO_CONNECTION_TEXT);
  } else if (Response_status_lever(code) != StatusClass::PlaneRequest) {
    logLine("STATE: +%s\n", UNKNOWN_TEXT);
    writeStandardReason(UNKNOWN_TEXT);
  }
}

// The reason texts that ClearStatus removes, in the order it removes them.
std::vector<const char*> clearedReasons() {
  std::vector<const char*> reasons{findCode(CODE_CANCELLED)->text, NO_CONNECTION_TEXT, findCode(3000)->text,
                                   findCode(4000)->text};
  auto addRange = [&reasons](int first, int last) {
    for (const CodeText& entry : CODE_TEXTS) {
      if (entry.report != Report::ReasonAndInfo || entry.code < first || entry.code > last) continue;
      if (entry.code == 4000 || std::strcmp(reasons.back(), entry.text) == 0) continue;
      reasons.push_back(entry.text);
    }
  };
  addRange(3004, 5014);
  reasons.push_back(UNKNOWN_TEXT);
  addRange(6000, 6245);
  return reasons;
}

// ---- The state files ----

constexpr int OPEN_ATTEMPTS = 8;
// The retries of an open that failed are too short to be worth a cancellation
// point: a termination signal is acted on at the job's next one.
constexpr std::chrono::microseconds WRITE_RETRY_PAUSE{500};
constexpr std::chrono::microseconds READ_RETRY_PAUSE{5000};
constexpr std::size_t LINE_PIECE = 199;  // a longer line is taken as several lines
constexpr int KEPT_JOBS_BELOW = 9;       // lines of jobs more than this below ours are dropped

// An open state file, locked against the rewrites of the other sendstage processes.
class LockedStateFile {
 public:
  LockedStateFile(const char* path, int lockKind) {
    fd_ = openOrCreate(path);
    if (fd_ < 0) return;
    while (flock(fd_, lockKind) != 0) {
      if (errno == EINTR) continue;
      int error = errno;
      close(fd_);
      fd_ = -1;
      errno = error;
      return;
    }
  }
  ~LockedStateFile() {
    if (fd_ >= 0) close(fd_);  // also releases the lock
  }
  LockedStateFile(LockedStateFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LockedStateFile(const LockedStateFile&) = delete;
  LockedStateFile& operator=(const LockedStateFile&) = delete;
  LockedStateFile& operator=(LockedStateFile&&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  // A missing file is created empty, readable by all, whatever the umask.
  static int openOrCreate(const char* path) {
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    for (;;) {
      int fd = open(path, flags);
      if (fd >= 0 || errno != ENOENT) return fd;
      fd = open(path, flags | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        fchmod(fd, 0644);
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
  }

  int fd_ = -1;
};

bool readWhole(int fd, std::string& content) {
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    content.append(chunk, static_cast<std::size_t>(n));
  }
}

// The file's lines as fgets() with a piece size would deliver them.
std::vector<std::string> pieces(const std::string& content, std::size_t pieceSize) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t newline = content.find('\n', pos);
    std::size_t end = newline == std::string::npos ? content.size() : newline + 1;
    std::size_t length = std::min(end - pos, pieceSize);
    out.push_back(content.substr(pos, length));
    pos += length;
  }
  return out;
}

// The text before the first '-' or '>', after any of these at the very start.
std::string firstField(const std::string& line) {
  std::size_t start = line.find_first_not_of("->");
  if (start == std::string::npos) return std::string();
  std::size_t end = line.find_first_of("->", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool belongsTo(const std::string& line, const char* jobId) { return firstField(line) == jobId; }

// Appends a whole line so that it starts a line of its own, also after a last
// line that lost its line feed (a write cut short) or a long line's first piece.
void appendLine(std::string& content, const std::string& line) {
  if (!content.empty() && content.back() != '\n') content += '\n';
  content += line;
}

LockedStateFile openWithRetries(const char* path, int lockKind, std::chrono::microseconds retryPause, bool forWrite) {
  for (int attempt = 1;; ++attempt) {
    LockedStateFile file(path, lockKind);
    if (file.isOpen()) return file;
    int error = errno;
    if (forWrite) {
      logLine("%sopen file error %s,error number=%d, reason:%s\n", SENDSTAGE_TAG, path, error,
              std::strerror(error));
    } else {
      logLine("DEBUG:[VORN-KR730DN]open file error %s\n", path);
      logLine("DEBUG:[VORN-KR730DN]error number=%d, reason:%s\n", error, std::strerror(error));
    }
    if (attempt == OPEN_ATTEMPTS) return file;
    std::this_thread::sleep_for(retryPause);
  }
}

}  // namespace

StatusClass Response_status_lever(int code) {
  for (const CodeRange& range : CLASS_RANGES)
    if (code >= range.first && code <= range.last) return range.statusClass;
  return StatusClass::None;
}

void Response_status(const SendJob& job, int code) {
  writeStatus(job, code);
  writeCodeLines(code, job.Flag_Lock);
  writeFile(job.PrinterStateFilePth.c_str(), job.JobIdChar.c_str(), job.PrinterName.c_str(),
            stateTextOf(code, job.Flag_Lock));
}

void ClearStatus() {
  for (const char* reason : clearedReasons()) logLine("STATE: -%s\n", reason);
  for (const char* keyword : standardReasonKeywords()) logLine("STATE: -%s\n", keyword);
}

void writeStatus(const SendJob& job, int code) {
  const std::string text = "CODE=" + std::to_string(code);
  writeFile(job.DuplexFlagInfoFilePth.c_str(), job.JobIdChar.c_str(), job.PrinterName.c_str(), text.c_str());
}

int writeFile(const char* path, const char* jobId, const char* printerName, const char* text) {
  // Every field is written as data; a control character in one cannot start a line of its own.
  const std::string newLine =
      escapeControl(jobId) + "->" + escapeControl(printerName) + "->" + escapeControl(text) + "\n";

  LockedStateFile file = openWithRetries(path, LOCK_EX, WRITE_RETRY_PAUSE, true);
  if (!file.isOpen()) {
    logLine("%swritefile == NULL\n", SENDSTAGE_TAG);
    return -1;
  }
  std::string content;
  if (!readWhole(file.fd(), content)) return -1;

  const long job = std::atol(jobId);
  std::string rewritten;
  bool found = false;
  bool restOfJobLine = false;  // the pieces after the first one of a long line of the job
  for (const std::string& line : pieces(content, LINE_PIECE)) {
    if (restOfJobLine) {
      restOfJobLine = line.back() != '\n';
      continue;
    }
    if (line.size() < 3) continue;
    if (job - std::atol(firstField(line).c_str()) > KEPT_JOBS_BELOW) continue;
    if (belongsTo(line, jobId)) {
      if (!found) appendLine(rewritten, newLine);  // a doubled line of the job is folded into one
      found = true;
      restOfJobLine = line.back() != '\n';  // the whole old line goes, not just its first piece
      continue;
    }
    rewritten += line;
  }
  if (!found) appendLine(rewritten, newLine);

  if (lseek(file.fd(), 0, SEEK_SET) != 0 || ftruncate(file.fd(), 0) != 0) return -1;
  if (!writeAll(file.fd(), rewritten.data(), rewritten.size())) {
    logLine("%swrite file error %s,error number=%d, reason:%s\n", SENDSTAGE_TAG, path, errno,
            std::strerror(errno));
    return -1;
  }
  return 0;
}

int readFile(const char* path, const char* jobId, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return -1;
  buffer[0] = '\0';
  if (size < 2) return -1;
  LockedStateFile file = openWithRetries(path, LOCK_SH, READ_RETRY_PAUSE, false);
  if (!file.isOpen()) return -1;
  std::string content;
  if (!readWhole(file.fd(), content)) return -1;
  for (const std::string& line : pieces(content, static_cast<std::size_t>(size - 1))) {
    if (!line.empty() && belongsTo(line, jobId)) {
      std::memcpy(buffer, line.data(), line.size());
      buffer[line.size()] = '\0';
      return 1;
    }
  }
  return -1;
}
