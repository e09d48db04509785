/*
 * Runs print jobs through a CUPS scheduler shared by the suite, each against a simulated printer
 * and queue of its own, and collects what that printer received. A job is started by creating the
 * simulator, pointing a new queue at its port and submitting the document; it is finished by
 * waiting for the queue, reading the job state and stopping the simulator before its transcript
 * and pages are taken. The remaining code judges the result: reference renderings to compare pages
 * with, the job's entry in the print log, and a search for files, IPC objects and processes left
 * behind.
 */
#include "e2e_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace e2e {

std::unique_ptr<PrivateCups> DriverTest::cups_;
// Numbers both the queues and the reference directories, so no two of them share a name. It is not
// reset when a suite ends.
int DriverTest::queues_ = 0;

void DriverTest::SetUpTestSuite() { startCups(SystemCups::ofThisMachine()); }

void DriverTest::startCups(const SystemCups& system) {
  // Only the first call has an effect: once a scheduler exists, a later call with other system
  // places keeps it.
  if (!cups_) cups_ = std::make_unique<PrivateCups>(system);
}

void DriverTest::TearDownTestSuite() { cups_.reset(); }

PrintedJob DriverTest::start(const std::string& document, const std::vector<std::string>& lpOptions,
                             const std::string& script, int ppm) {
  PrintedJob printed;
  // The previous simulator goes away before a new one is made, so anything wanted from it must
  // have been copied by then, as finish does.
  sim_.reset();
  const int n = ++queues_;
  printed.simDir = cups_->root() + "/printer" + std::to_string(n);
  SimulatorOptions options;
  options.outDir = printed.simDir;
  options.script = script;
  options.ppm = ppm;
  options.connections = 0;
  sim_ = std::make_unique<PrinterSimulator>(options);
  printed.queue = "KR730DN_" + std::to_string(n);
  // The queue needs the port of a running simulator, so the simulator is constructed first.
  cups_->addQueue(printed.queue, sim_->port(), model_);
  printed.job = cups_->print(printed.queue, document, lpOptions);
  // ASSERT macros can't be used in a function that returns a value, so the failure is only
  // recorded here; print then skips finish for a job that has no valid id.
  EXPECT_GT(printed.job, 0) << cups_->lastOutput();
  return printed;
}

void DriverTest::finish(PrintedJob& printed) {
  const bool ended = cups_->waitIdle(printed.queue);
  EXPECT_TRUE(ended) << "job " << printed.job << " did not end: " << cups_->lastOutput() << cups_->jobDigest(printed.job);
  if (!ended) {
    // Free the scheduler for the next case; the job's state then says canceled.
    run({"cancel", std::to_string(printed.job)});
    cups_->waitIdle(printed.queue, 30);
  }
  printed.state = cups_->jobState(printed.job);
  // The simulator writes the decoded pages in the background; once stopped it
  // has written them all.
  sim_->stop();
  // stop leaves the object in place, so its results can still be read until the next start
  // replaces it.
  printed.transcript = sim_->transcript();
  printed.pages = sim_->pages();
}

PrintedJob DriverTest::print(const std::string& document, const std::vector<std::string>& lpOptions,
                             const std::string& script, int ppm) {
  PrintedJob printed = start(document, lpOptions, script, ppm);
  if (printed.job > 0) finish(printed);
  return printed;
}

std::vector<Coverage> DriverTest::reference(const std::string& document, int dpi, unsigned long width,
                                            unsigned long height) {
  const std::string dir = cups_->root() + "/reference-" + std::to_string(++queues_);
  std::vector<Coverage> pages;
  for (const auto& pbm : renderReference(document, dpi, width, height, dir)) pages.push_back(coverageOf(pbm, Layout::Upright));
  // The pages have been measured into Coverage values by now, so the rendered files are no longer
  // needed.
  std::filesystem::remove_all(dir);
  return pages;
}

void DriverTest::expectCompleted(const PrintedJob& printed, int pagesSent) {
  EXPECT_EQ(printed.state, "completed") << cups_->jobDigest(printed.job);
  const std::string entry = printLogEntry(readFile(cups_->printLog()), printed.job);
  // An empty entry would make each search below fail as well, so the check ends here with one
  // clear message.
  ASSERT_FALSE(entry.empty()) << "no print log entry for job " << printed.job;
  EXPECT_NE(entry.find("打印日期："), std::string::npos) << entry;
  EXPECT_NE(entry.find("打印机名称：" + printed.queue + "\n"), std::string::npos) << entry;
  // The label in front and the newline behind pin the whole number: 3 matches neither 13 nor 30.
  EXPECT_NE(entry.find("打印页数：" + std::to_string(pagesSent) + "\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("纸张尺寸："), std::string::npos) << entry;
  EXPECT_NE(entry.find("EndTime:"), std::string::npos) << entry;
  // 34 signs mark the normal tail; a cancelled job's separator has only 26, so its entry doesn't
  // pass.
  EXPECT_NE(entry.find("\n" + std::string(34, '=') + "\n"), std::string::npos) << entry;
  EXPECT_TRUE(leftoversOf(printed.job, cups_->workspace()).empty())
      << ::testing::PrintToString(leftoversOf(printed.job, cups_->workspace()));
}

std::string printLogEntry(const std::string& log, int job) {
  // The newline belongs to the search text, so job 1 is not found in the line of job 12.
  const std::string id = "任务编号：" + std::to_string(job) + "\n";
  const auto at = log.find(id);
  // An id that occurs twice gives no entry either, so a job logged more than once fails the
  // caller's check.
  if (at == std::string::npos || log.find(id, at + 1) != std::string::npos) return "";
  const std::string head = "打印日期：";
  // The date line stands above the job number, so the entry begins at the last date label before
  // the number and ends at the next one after it. The result therefore lacks its own two opening
  // newlines but includes those of the following entry.
  auto begin = log.rfind(head, at);
  if (begin == std::string::npos) begin = at;
  auto end = log.find(head, at);
  if (end == std::string::npos) end = log.size();
  return log.substr(begin, end - begin);
}

int countLines(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  int n = 0;
  // getline removes the newline, so line must be given without one. The comparison adds 1 for an
  // exact match, so a line that merely contains the text doesn't count.
  for (std::string l; std::getline(in, l);) n += l == line;
  return n;
}

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads to the end of the stream without asking for a size, since files under /proc commonly
  // report a size of 0.
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : s)
    if (c == '\0') c = ' ';
  return s;
}

void ipcLeftovers(int job, std::vector<std::string>& out) {
  char key[16];
  // The hexadecimal form is only for the message: job 12 is reported as 0x0000000c. The tables
  // list the key in decimal as their first column, so rows are matched by number.
  std::snprintf(key, sizeof key, "%08x", job);
  for (const char* table : {"/proc/sysvipc/sem", "/proc/sysvipc/shm"}) {
    std::istringstream rows(fileText(table));
    std::string row;
    std::getline(rows, row);  // header
    while (std::getline(rows, row)) {
      std::istringstream fields(row);
      long long k = 0;
      fields >> k;
      if (k == job) out.push_back(std::string(table) + ": key 0x" + key);
    }
  }
}

// Stages and their Ghostscript carry the install directory of this
// scheduler in their environment.
void processLeftovers(const std::string& installDir, std::vector<std::string>& out) {
  for (const std::string& process : driverProcessesOf(installDir)) out.push_back("process " + process);
}

}  // namespace

std::vector<std::string> leftoversOf(int job, const std::string& workspace) {
  std::vector<std::string> out;
  // The dash keeps job 1 from claiming the files of job 12.
  const std::string prefix = std::to_string(job) + "-";
  std::error_code ec;
  // With the error code, a workspace that can't be opened gives an empty listing instead of an
  // exception, and the other two searches still run.
  for (const auto& entry : std::filesystem::directory_iterator(workspace, ec))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) out.push_back(entry.path());
  ipcLeftovers(job, out);
  // Cuts the 15 characters of "tmp/printfiles/" off the end, so "/x/inst/tmp/printfiles/" gives
  // "/x/inst/". The workspace must therefore be passed with that ending, final slash included.
  processLeftovers(workspace.substr(0, workspace.size() - std::string("tmp/printfiles/").size()), out);
  return out;
}

}  // namespace e2e
