// Bad input: documents, arguments, environment and workspace that are wrong in
// one way each. Every job must end (a stage that failed with status 1 and an
// ERROR line, sendstage also when nothing could be printed), leave the printer
// unlocked and nothing of the job behind, and say what went wrong.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>

#include "faults_support.h"
#include "whole_job.h"

namespace faults {
namespace {

// A file outside the workspace that a planted symbolic link points to.
constexpr const char* OUTSIDE_CONTENT = "belongs to someone else\n";
constexpr uid_t OTHER_USER = 65534;

// Holds references only, so it is valid just while the fixture's job and the test's path string
// live. The test builds it as a temporary for one prepare call, and a prepare function must not
// keep it.
struct Setting {
  const WholeJob& job;
  const std::string& outside;  // the file outside, for planted links
};

// The test calls document and adjust first, while the job is still only a spec. It calls prepare
// once the WholeJob exists, because planting links or mounting needs the paths of its install.
struct BadInputCase {
  const char* name;
  std::function<std::string()> document;
  std::function<void(WholeJobSpec&)> adjust;    // arguments, PPD, environment
  std::function<bool(const Setting&)> prepare;  // the workspace before the job; false: cannot here
  const char* diagnostic;                       // a line the stages write about it
  StageExits exits = {};                        // 1 for each stage that fails
};

// GoogleTest finds this through the type's namespace and prints the case name in messages; without
// it, it would dump the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const BadInputCase& c) { return out << c.name; }

// The fixed seed makes the bytes the same on every run, so a failure can be repeated.
std::string randomBytes() {
  std::mt19937 random(20261216);
  std::string bytes(20000, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// PDF keeps its cross-reference table and trailer at the end, so the first half still starts like
// a PDF but has lost both.
std::string truncatedPdf() {
  const std::string pdf = pdfDocument(2, 2);
  return pdf.substr(0, pdf.size() / 2);
}

std::string withBox(const std::string& box) { return postScriptDocument(1, "1", "%%BoundingBox: " + box + "\n"); }

// withCopies(0) adds the line "%%Requirements: numcopies(0)", for which CopiesZero expects
// copies=1, while 100000 is expected back unchanged. The space that ends the text "copies=1 "
// keeps a longer number such as 100000 from matching it.
std::string withCopies(int copies) {
  return postScriptDocument(1, "1", "%%Requirements: numcopies(" + std::to_string(copies) + ")\n");
}

// lchown changes the link itself, where chown would follow it and change the outside file. Giving
// a link to another user needs privilege; without it this returns false and the case is skipped.
// symlink also fails if the name is already taken.
bool plantLink(const std::string& link, const std::string& target) {
  return symlink(target.c_str(), link.c_str()) == 0 && lchown(link.c_str(), OTHER_USER, OTHER_USER) == 0;
}

// A file system of its own over the workspace; unmounted with the test install.
bool mountWorkspace(const WholeJob& job, const char* options) {
  // Mounting needs privilege too, so false leads to a skip. Whatever the directory held is hidden
  // until the unmount.
  return mount("tmpfs", job.install().workspace().c_str(), "tmpfs", 0, options) == 0;
}

void noChange(WholeJobSpec&) {}
bool nothingToPrepare(const Setting&) { return true; }
// Captures a copy, because the string made from the literal in the table is gone long before the
// test calls the function.
std::function<std::string()> fixed(const std::string& document) {
  return [document] { return document; };
}
std::function<std::string()> onePage() {
  return [] { return postScriptDocument(1, "1"); };
}

// The diagnostic may also show the value the job settled on: PdfPageTreeClaimsMore has 2 pages and
// a page tree that says 5, and must log pagescount=2.
const BadInputCase CASES[] = {
    {"EmptyDocument", fixed(""), noChange, nothingToPrepare, "is UNKNOW file", {1, 0, 1}},
    {"RandomBytes", randomBytes, noChange, nothingToPrepare, "is UNKNOW file", {1, 0, 1}},
    {"TruncatedPdf", truncatedPdf, noChange, nothingToPrepare, "**** Error: "},
    {"PdfPageTreeClaimsMore", [] { return pdfDocument(2, 5); }, noChange, nothingToPrepare,
     "shared memory pagescount=2"},
    {"PdfPageTreeClaimsFewer", [] { return pdfDocument(3, 1); }, noChange, nothingToPrepare,
     "shared memory pagescount=3"},
    {"PostScriptWithoutPageStatements", [] { return postScriptDocument(2, ""); }, noChange, nothingToPrepare,
     "found_pages=FALSE"},
    {"BoundingBoxEmpty", [] { return withBox("0 0 0 0"); }, noChange, nothingToPrepare, "find boundingbox = 0 0 0 0"},
    {"BoundingBoxHuge", [] { return withBox("0 0 99999999 99999999"); }, noChange, nothingToPrepare,
     "find boundingbox = 0 0 99999999 99999999"},
    {"CopiesZero", [] { return withCopies(0); }, noChange, nothingToPrepare, "shared memory copies=1 "},
    {"CopiesHundredThousand", [] { return withCopies(100000); }, noChange, nothingToPrepare,
     "shared memory copies=100000"},
    {"JobIdNotANumber", onePage(), [](WholeJobSpec& spec) { spec.jobText = "12ab"; }, nothingToPrepare,
     "job id '12ab' is not a job number, nothing is done"},
    {"MissingPpd", onePage(), [](WholeJobSpec& spec) { spec.ppd = "-"; }, nothingToPrepare, "can not open PPD"},
    {"PpdWithoutDriverOptions", onePage(),
     [](WholeJobSpec& spec) { spec.ppd = std::string(VORN_SOURCE_DIR) + "/tests/faults/plain.ppd"; }, nothingToPrepare,
     "-g2475x3500"},
    // No URI: nothing reaches the printer, which never answers.
    {"MissingDeviceUri", onePage(), [](WholeJobSpec& spec) { spec.env.push_back("DEVICE_URI"); }, nothingToPrepare,
     "INFO: 通讯错误", {0, 0, 1}},
    {"PlantedMarkerLink", onePage(), noChange,
     [](const Setting& s) {
       // The paths are joined without a slash, so workspace() has to end in one. With job text 12
       // the names are 12-ripstage and 12-codestage.
       return plantLink(s.job.install().workspace() + s.job.jobText() + "-ripstage", s.outside) &&
              plantLink(s.job.install().workspace() + s.job.jobText() + "-codestage", s.outside);
     },
     "cannot create the stage marker"},
    {"PlantedPageFileLink", onePage(), noChange,
     [](const Setting& s) {
       return plantLink(s.job.install().workspace() + s.job.jobText() + "-printfile001.ppm", s.outside) &&
              plantLink(s.job.install().workspace() + s.job.jobText() + "-outredelsejbg1.jbg", s.outside);
     },
     "left by an earlier job"},
    {"PlantedStateFileLink", onePage(), noChange,
     [](const Setting& s) {
       // The state file must already exist and be removed first, since symlink does not replace a
       // file. Error 40 is ELOOP on Linux, which open gives for a link when O_NOFOLLOW is set.
       return unlink(s.job.install().printerStateFile().c_str()) == 0 &&
              plantLink(s.job.install().printerStateFile(), s.outside);
     },
     "PrinterState_ravlen,error number=40, reason:Too many levels of symbolic "
     "links"},
    {"UnwritableWorkspace", onePage(), noChange,
     [](const Setting& s) { return mountWorkspace(s.job, "ro,size=64k,mode=0777"); },
     "ripstage cannot write there; job ends", {1, 0, 1}},
    {"DiskFillsDuringRendering", [] { return postScriptDocument(2, "2"); }, noChange,
     [](const Setting& s) { return mountWorkspace(s.job, "size=3m,mode=0700"); }, "No space left on device", {1, 1, 1}},
};

// The job belongs to the fixture and not to the test body, so TearDown can still reach it after a
// failed ASSERT or a skip has left the body early.
class BadInput : public ::testing::TestWithParam<BadInputCase> {
 protected:
  void TearDown() override {
    // Runs for every case that got as far as creating a job; where nothing was mounted the call
    // fails and its result is ignored. MNT_DETACH lets the unmount succeed even if the file system
    // is still in use. It comes before the job is destroyed.
    if (job) umount2(job->install().workspace().c_str(), MNT_DETACH);
  }
  std::unique_ptr<WholeJob> job;
};

TEST_P(BadInput, JobEndsWithADiagnosticAndLeavesNothing) {
  const BadInputCase& c = GetParam();
  WholeJobSpec spec;
  spec.document = c.document();
  c.adjust(spec);
  job = std::make_unique<WholeJob>(spec);
  TempDir elsewhere{"vorn-faults-outside"};
  const std::string outside = elsewhere.file("precious");
  ASSERT_TRUE(writeTextFile(outside, OUTSIDE_CONTENT));
  if (!c.prepare(Setting{*job, outside})) GTEST_SKIP() << "cannot set up " << c.name << " here";

  job->run();
  // Without a job number no stage takes the job, so there is no print-log entry.
  job->expectEndedCleanly(spec.jobText.empty(), c.exits);
  const std::vector<std::string> status = job->statusLines();
  if (*c.diagnostic != '\0') {
    EXPECT_LT(findLine(status, c.diagnostic), status.size()) << c.diagnostic;
  }
  // One failing stage is enough to require an ERROR line, as with {1, 0, 1}. Cases where no stage
  // fails are not checked for the absence of one.
  if (c.exits.ripstage != 0 || c.exits.codestage != 0 || c.exits.sendstage != 0) {
    EXPECT_LT(findLine(status, "ERROR: "), status.size()) << "a failed job without an ERROR line";
  }
  EXPECT_EQ(readTextFile(outside), OUTSIDE_CONTENT) << "the file a planted link points to was changed";
  struct stat st {};
  // lstat does not follow links, so a link put in place of the file would fail the next check even
  // if it led to the same text.
  ASSERT_EQ(lstat(outside.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadInput, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<BadInputCase>& info) {
                           // This becomes the last part of the test's name, so case names must be
                           // unique and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace faults
