// The print log: one entry per job, head written by ripstage, tail by sendstage.
//
// Each head and each tail is appended with a single write to a file opened
// without following links (created 0640), so entries of jobs running at the
// same time never interleave inside a line. Outside texts are escaped.
#pragma once

#include <ctime>
#include <string>

// "%d年%d月%d日 %s %d：%d：%d" of the local time t.
std::string getTime(std::time_t t);
std::string getTime();

// The end time as asctime() gives it: "Tue Mar  5 09:07:03 2024\n".
std::string endTimeText(std::time_t t);

struct PrintLogHead {
  std::string printerName;  // argument 0
  std::string jobId;        // argument 1
  std::string user;         // argument 2
  std::string title;        // argument 3
  std::string copies;       // argument 4
  int deviceType = 0;       // printer line only for 1 (USB) and 2 (network)
};

std::string printLogHeadText(const PrintLogHead& head, const std::string& dateText);
void writePrintLogHead(const PrintLogHead& head, const std::string& logPath);

struct PrintLogTail {
  int pageCont = 0;
  std::string paperSize;
  std::string resolution;
  std::string statusText;   // the job's line of the printer state file, as read
  std::string endTime;      // endTimeText()
};

// Normal end: pages, paper, resolution, status, end time, 34 "=".
std::string printLogTailNormal(const PrintLogTail& tail);
// Cancellation: pages, paper, resolution, end time, the cause lines, 26 "=".
std::string printLogTailCancelled(const PrintLogTail& tail, bool cancelledByPrinter, bool signal15);

// Appends text in one write. Returns false when the log cannot be opened.
bool appendPrintLog(const std::string& logPath, const std::string& text);
