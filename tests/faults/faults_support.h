// What the fault, leftover and bad-input tests share: job ids of their own,
// searches over status lines and transcripts, the printer-state reasons a job
// leaves behind, and what of a job is left in the workspace and in System V
// IPC.
#pragma once

#include <string>
#include <vector>

#include "../common/test_support.h"

namespace faults {

constexpr const char* READY = "INFO:打印机就绪";
constexpr const char* CANCELLED_BY_PRINTER = "Print Job Canceled from the Printer";
constexpr const char* CANCELLED_BY_COMPUTER = "Print Job Canceled from the Computer or USB Lost Connect";
// The closing separators of the two print-log tails.
const std::string NORMAL_TAIL_END = "\n" + std::string(34, '=') + "\n\n";
const std::string CANCELLED_TAIL_END = "\n" + std::string(26, '=') + "\n\n";

// A job id of this test process: above 100000, below 2^31, never twice.
int nextJobId();

using testsupport::contains;
using testsupport::countEqual;
using testsupport::countPrefix;
using testsupport::findLine;

// "STATE: +cups-...": a reason of the CUPS backend, which the scheduler clears.
bool isBackendReason(const std::string& line);
// The printer-state reasons of the driver added with "STATE: +" and not removed
// by a later "STATE: -" of the same reason.
std::vector<std::string> reasonsLeft(const std::vector<std::string>& statusLines);

// The printer's lock as its answers in a simulator transcript left it: locked
// by an answer 2 or 6244 to "LockPrinter?", released by an answer 3 (or 1002,
// not locked) to "UnlockPrinter?" or 4 to any query. A late reply is paired
// with its query.
bool lockedAtTheEnd(const std::vector<std::string>& transcriptLines);

// The job's System V semaphore set or shared-memory segment still exists.
bool channelExists(int jobId);
// Removes what is left of the job channel (test clean-up).
void removeChannel(int jobId);
// Names in dir that belong to the job ("<job>-..."), sorted.
std::vector<std::string> jobFilesIn(const std::string& dir, const std::string& jobText);
// Every name in dir, sorted.
std::vector<std::string> filesIn(const std::string& dir);

// Runs a program and waits; its exit status, -1 when it did not exit.

}  // namespace faults
