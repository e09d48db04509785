// The GoogleTest fixture of the end-to-end programs: one private cupsd per
// test program, one simulated printer and one queue per job.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "page_check.h"
#include "private_cups.h"

namespace e2e {

struct PrintedJob {
  int job = 0;
  std::string queue;
  std::string state;       // job-state once the queue is idle again
  std::string transcript;  // the printer's command transcript
  std::vector<std::string> pages;
  std::string simDir;
};

// The print log entry of one job: from its head to the end of its tail (or
// to the end of the log when the tail is missing); empty when there is none.
std::string printLogEntry(const std::string& log, int job);

// What is left of a job once it has ended: workspace files, System V IPC
// objects keyed by its id, and processes of the driver or its Ghostscript.
std::vector<std::string> leftoversOf(int job, const std::string& workspace);

// Number of times line occurs as a whole line of text.
int countLines(const std::string& text, const std::string& line);

class DriverTest : public ::testing::Test {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  // A fresh simulator and queue; prints document with the lp options and waits
  // until the queue is idle. The simulator is kept running in sim_ until the
  // next job (so that a test can look at it while the job runs, see start()).
  PrintedJob print(const std::string& document, const std::vector<std::string>& lpOptions,
                   const std::string& script = "", int ppm = 0);
  // Only starts the job; finish() waits for it.
  PrintedJob start(const std::string& document, const std::vector<std::string>& lpOptions,
                   const std::string& script = "", int ppm = 0);
  void finish(PrintedJob& printed);

  // Ghostscript's rendering of the document at dpi into pages of width x height.
  std::vector<Coverage> reference(const std::string& document, int dpi, unsigned long width, unsigned long height);

  // Asserts that the job completed and its print log entry is complete.
  void expectCompleted(const PrintedJob& printed, int pagesSent);

  // Starts the suite's scheduler over the given system places (once).
  static void startCups(const SystemCups& system);
  static PrivateCups& cups() { return *cups_; }
  std::unique_ptr<PrinterSimulator> sim_;
  // The name the next queues are made with (lpadmin -m); empty: the PPD file.
  std::string model_;

 private:
  static std::unique_ptr<PrivateCups> cups_;
  static int queues_;
};

}  // namespace e2e
