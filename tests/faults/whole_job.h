// One whole job, ripstage | codestage | sendstage wired by the harness, with
// real Ghostscript, the real socket backend and the printer simulator, in a
// test install of its own; and what the job left behind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace faults {

// A PostScript document of small pages (A6). pagesStatement: the "%%Pages:"
// value written (empty: none); pages: the pages actually drawn.
std::string postScriptDocument(int pages, const std::string& pagesStatement, const std::string& extraComments = "",
                               const std::string& pageSetup = "");
// A small PDF of pages drawn on A6; countStatement: the /Count its page tree
// claims.
std::string pdfDocument(int pages, int countStatement);

struct WholeJobSpec {
  std::string document;  // its bytes, given to ripstage on standard input
  std::string options = "PageSize=A6 Resolution=300dpi";
  std::string script;            // printer simulator script
  std::string jobText;           // empty: a job id of the test
  std::string ppd;               // empty: the driver's PPD; "-": none
  std::vector<std::string> env;  // more for the stages ("NAME" unsets)
  ConnectionKind connection = ConnectionKind::Socket;
  double timeoutSeconds = 180;
};

// The exit status each stage must end with: 0, or 1 for a stage that failed
// (and for sendstage also a job it cancelled itself, since no scheduler takes
// the cancellation).
struct StageExits {
  int ripstage = 0;
  int codestage = 0;
  int sendstage = 0;
};

class WholeJob {
 public:
  explicit WholeJob(const WholeJobSpec& spec);
  ~WholeJob();
  WholeJob(const WholeJob&) = delete;
  WholeJob& operator=(const WholeJob&) = delete;

  // Starts the job; run() = start() and finish().
  void start();
  void finish();
  void run() {
    start();
    finish();
  }

  const TestInstall& install() const { return install_; }
  const std::string& jobText() const { return jobText_; }
  int jobId() const { return jobId_; }
  JobHarness& harness() { return *job_; }
  PrinterSimulator& printer() { return *printer_; }
  const JobResult& result() const { return result_; }
  std::vector<std::string> statusLines() const { return job_->stderrLines(); }
  std::string printLog() const;
  // The stages' temporary directory (TMPDIR), where ripstage spools.
  const std::string& tmpDir() const { return tmp_.path(); }

  // Every check that holds after any job: each stage ended by itself, with
  // the status of exits; nothing of the job
  // in the workspace, in the temporary directory or in System V IPC; the
  // printer not left locked; no printer-state reason left; the print log ends
  // the job's entry (when it has one).
  void expectEndedCleanly(bool withPrintLogEntry = true, StageExits exits = {});

 private:
  WholeJobSpec spec_;
  TestInstall install_;
  TempDir tmp_{"vorn-faults-tmp"};
  TempDir documentDir_{"vorn-faults-doc"};
  std::string documentPath_;
  int jobId_;
  std::string jobText_;
  std::unique_ptr<PrinterSimulator> printer_;
  std::unique_ptr<JobHarness> job_;
  JobResult result_;
};

}  // namespace faults
