/*
 * Builds small PostScript and PDF documents and runs one through the three filter stages against a
 * printer simulator, then checks what the job left behind. The calls build on each other: start()
 * creates the simulator and the harness, finish() fills the result and stops the simulator, and
 * expectEndedCleanly() reads both. The install and the temporary directory belong to the object,
 * so the checks look only at this job's surroundings.
 */
#include "whole_job.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "faults_support.h"

namespace faults {

// The announced page count is free text, independent of the pages drawn: 4 pages with "1"
// understate it, and an empty text leaves the comment out. extraComments must bring its own line
// end, since %%EndComments follows it directly.
std::string postScriptDocument(int pages, const std::string& pagesStatement, const std::string& extraComments,
                               const std::string& pageSetup) {
  std::ostringstream ps;
  ps << "%!PS-Adobe-3.0\n";
  if (!pagesStatement.empty()) ps << "%%Pages: " << pagesStatement << "\n";
  ps << extraComments << "%%EndComments\n";
  for (int page = 1; page <= pages; ++page) {
    ps << "%%Page: " << page << " " << page << "\n"
       << pageSetup << "/Helvetica findfont 36 scalefont setfont 60 200 moveto (Page " << page << ") show\n"
       << "40 40 moveto 200 0 rlineto 0 20 rlineto -200 0 rlineto closepath "
          "fill\nshowpage\n";
  }
  ps << "%%EOF\n";
  return ps.str();
}

std::string pdfDocument(int pages, int countStatement) {
  std::vector<std::string> objects;
  std::string kids;
  // Page p is object 3 + 2p and its content stream 4 + 2p, so two pages give "3 0 R 5 0 R". The
  // loop below must push the objects in just that order, as their numbers come from their place in
  // the vector.
  for (int page = 0; page < pages; ++page) kids += std::to_string(3 + 2 * page) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(countStatement) + " >>");
  for (int page = 0; page < pages; ++page) {
    const std::string content = "0 0 0 rg 40 40 " + std::to_string(100 + 20 * page) + " 60 re f";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 298 420] /Contents " + std::to_string(4 + 2 * page) +
                      " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Offsets count bytes from the start of the file, so each is taken just before its object is
    // appended.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[24];
    // A cross-reference entry must be exactly 20 bytes, which is why a space stands before the
    // newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

WholeJob::WholeJob(const WholeJobSpec& spec) : spec_(spec), jobId_(nextJobId()) {
  jobText_ = spec.jobText.empty() ? std::to_string(jobId_) : spec.jobText;
}

WholeJob::~WholeJob() {
  // The harness goes before the channel is removed and while the simulator and install it was
  // given pointers to still exist.
  job_.reset();
  removeChannel(jobId_);
  // A job id text that is not the number of the test still names a channel key.
  const int keyOfText = std::atoi(jobText_.c_str());
  if (keyOfText > 0 && keyOfText != jobId_) removeChannel(keyOfText);
}

void WholeJob::start() {
  if (!install_.installCancelProgram()) throw std::runtime_error("the cancel program is not built");
  printer_ = std::make_unique<PrinterSimulator>(spec_.script);
  JobSpec spec;
  spec.filters = {programPath("ripstage"), programPath("codestage"), programPath("sendstage")};
  documentPath_ = documentDir_.file("document");
  if (!writeTextFile(documentPath_, spec_.document)) throw std::runtime_error("cannot write the document");
  spec.document = documentPath_;
  spec.printer = printer_.get();
  spec.connection = spec_.connection;
  spec.install = &install_;
  // An empty ppd selects the driver's own, "-" leaves the job without one, and other text is taken
  // as a path.
  if (spec_.ppd.empty()) {
    spec.ppd = std::string(VORN_SOURCE_DIR) + "/ppd/vornlaser.ppd";
  } else if (spec_.ppd != "-") {
    spec.ppd = spec_.ppd;
  }
  spec.jobId = jobText_;
  spec.options = spec_.options;
  // The server path keeps CUPS clients in the stages away from a real scheduler. The private
  // TMPDIR lets the final check treat any file in it as a leftover.
  spec.env = {"CUPS_SERVER=/nonexistent/cups.sock", "TMPDIR=" + tmp_.path()};
  spec.env.insert(spec.env.end(), spec_.env.begin(), spec_.env.end());
  job_ = std::make_unique<JobHarness>();
  job_->start(spec);
}

void WholeJob::finish() {
  // The simulator has to keep answering until the wait is over, so it is stopped second.
  result_ = job_->wait(spec_.timeoutSeconds);
  printer_->stop();
}

std::string WholeJob::printLog() const { return readTextFile(install_.printLog()); }

void WholeJob::expectEndedCleanly(bool withPrintLogEntry, StageExits exits) {
  EXPECT_FALSE(result_.timedOut) << "the job did not end";
  const char* stages[] = {"ripstage", "codestage", "sendstage"};
  const int expected[] = {exits.ripstage, exits.codestage, exits.sendstage};
  // A failed ASSERT returns from this function, which protects the indexing below but also skips
  // the remaining checks.
  ASSERT_EQ(result_.filters.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(result_.filters[i].exited) << stages[i] << " signal " << result_.filters[i].signal;
    EXPECT_EQ(result_.filters[i].exitCode, expected[i]) << stages[i];
  }
  EXPECT_EQ(jobFilesIn(install_.workspace(), jobText_), std::vector<std::string>{});
  EXPECT_EQ(filesIn(tmp_.path()), std::vector<std::string>{}) << "in the stages' TMPDIR";
  EXPECT_FALSE(channelExists(jobId_));
  const int keyOfText = std::atoi(jobText_.c_str());
  // Text that does not start with a number gives 0, which is IPC_PRIVATE and names no channel to
  // look up.
  if (keyOfText > 0) {
    EXPECT_FALSE(channelExists(keyOfText)) << "channel of key " << keyOfText;
  }
  EXPECT_FALSE(lockedAtTheEnd(printer_->transcriptLines())) << printer_->transcript();
  const std::vector<std::string> status = statusLines();
  EXPECT_EQ(reasonsLeft(status), std::vector<std::string>{});
  for (const std::string& note : printer_->notes()) EXPECT_FALSE(contains(note, "malformed")) << note;
  const std::string log = printLog();
  if (withPrintLogEntry) {
    // A cancelled job also counts as cleanly ended, so either closing separator will do.
    EXPECT_TRUE(contains(log, NORMAL_TAIL_END) || contains(log, CANCELLED_TAIL_END)) << log;
  } else {
    EXPECT_EQ(log, "");
  }
  if (::testing::Test::HasFailure()) {
    // Only the last 80 lines are shown: of 200, those from index 120 on.
    const std::size_t from = status.size() > 80 ? status.size() - 80 : 0;
    std::string tail;
    for (std::size_t i = from; i < status.size(); ++i) tail += status[i] + "\n";
    ADD_FAILURE() << "the job's last status lines:\n" << tail;
  }
}

}  // namespace faults
