// How a ripstage job ends when it cannot print: one ERROR line naming the
// likely culprit and status 1 for every failure, long paths that simply work,
// and a device the driver cannot drive. (A job that sendstage has ended:
// ripstage_waits_test.)
#include <gtest/gtest.h>
#include <sys/sem.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

#include "ripstage_program_fixture.h"

namespace {

struct FailureCase {
  const char* what;
  const char* document;  // the document's text; nullptr: a directory on standard input
  std::map<std::string, std::string> env;
  const char* culprit;
  int pageFiles;  // pages Ghostscript wrote before it failed
};

TEST_F(RipstageProgram, FailuresEndTheJobWithOneErrorLine) {
  writeFile(dir_ / "failing-gs", "#!/bin/sh\necho 'Ghostscript says no' >&2\nexit 1\n", 0755);
  writeFile(dir_ / "killed-gs", "#!/bin/sh\nkill -KILL $$\n", 0755);
  writeFile(dir_ / "recording-gs", "#!/bin/sh\necho \"$@\" >> \"" + (dir_ / "gs-ran") + "\"\n", 0755);
  writeFile(dir_ / "a-file", "");
  makeDir(dir_ / "loop");
  symlink((dir_ / "loop/gs").c_str(), (dir_ / "loop/gs").c_str());  // stat gives ELOOP
  makeDir(dir_ / "adir");
  std::string ps = pagesPostScript(2, "%%Pages: 2\n");
  makePdf(makeDocument("two.ps", ps), dir_ / "two.pdf", "1.7");
  std::string pdf = readFile(dir_ / "two.pdf");
  std::string recording = dir_ / "recording-gs";
  const FailureCase cases[] = {
      {"empty document", "", {{"GHOSTSCRIPT", recording}}, "most likely an earlier filter failed", 0},
      {"neither PDF nor PostScript", "hello, world\n", {{"GHOSTSCRIPT", recording}},
       "most likely the document is damaged or not a PDF/PostScript file", 0},
      {"document cannot be read", nullptr, {}, "most likely an earlier filter failed", 0},
      {"spool directory is a file", ps.c_str(), {{"TMPDIR", dir_ / "a-file"}}, "could not be spooled", 0},
      {"Ghostscript fails", ps.c_str(), {{"GHOSTSCRIPT", dir_ / "failing-gs"}}, "Ghostscript failed", 0},
      {"Ghostscript is killed", ps.c_str(), {{"GHOSTSCRIPT", dir_ / "killed-gs"}}, "Ghostscript was killed", 0},
      {"Ghostscript cannot be started", ps.c_str(), {{"GHOSTSCRIPT", dir_ / "no-such-gs"}},
       "most likely Ghostscript is not installed", 0},
      {"Ghostscript search fails", pdf.c_str(), {{"PATH", dir_ / "loop"}}, "Ghostscript", 0},
      {"PostScript error after page 1", "%!PS\n0 0 100 100 rectfill showpage\nnosuchoperator\n", {},
       "most likely the document is damaged", 1},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    jobId_ = uniqueJobId();
    runProgram({"/bin/rm", "-f", dir_ / "gs-ran"});
    auto saved = env_;
    for (const auto& [name, value] : c.env) env_[name] = value;
    std::string document = c.document != nullptr ? makeDocument("doc", c.document) : dir_ / "adir";
    RunResult result = run(document);
    expectFailedJob(result, c.culprit);
    EXPECT_EQ(pageFileCount(), c.pageFiles);
    EXPECT_FALSE(fileExists(dir_ / "gs-ran"));
    // The other stages are told enough to end: nothing waits for an announcement.
    ChannelItems items = takeChannelItemsElsewhere(jobId_);
    EXPECT_EQ(items.copies, "1");
    EXPECT_GT(std::atoi(items.pages.c_str()), 0) << items.pages;
    EXPECT_GT(std::atoi(items.size.c_str()), 0) << items.size;
    removeJobChannel(jobId_);
    runProgram({"/bin/rm", "-rf", workspace()});
    env_ = saved;
  }
}

// Long install and temporary directories: the page file names and the spool
// file name have no fixed limit.
TEST_F(RipstageProgram, LongPathsWork) {
  inst_ = dir_ / (std::string(60, 'i') + "/" + std::string(80, 'j'));
  makeDir(dir_ / std::string(60, 'i'));
  makeDir(inst_);
  writeFile(inst_ + "/ravlen_cancel_job", "#!/bin/sh\n", 0755);
  std::string tmp = dir_.path();
  for (char part : {'s', 't', 'u'}) {
    tmp += "/" + std::string(100, part);
    makeDir(tmp);
  }
  ASSERT_GT(inst_.size(), 150u);
  ASSERT_GT(tmp.size(), 300u);
  env_["VORNLASER_INSTALL_DIR"] = inst_ + "/";
  env_["TMPDIR"] = tmp;
  std::string document = makeDocument("doc.ps", pagesPostScript(2, "%%Pages: 2\n"));
  RunResult result = run(document);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(linesStartingWith(result.err, "ERROR:"), std::vector<std::string>{});
  EXPECT_EQ(pageFileCount(), 2);
  EXPECT_EQ(readPpm(pageFile(2)).width, 330u);
  EXPECT_FALSE(fileExists(marker("ripstage")));
  EXPECT_TRUE(listDir(tmp).empty());
}

// A device URI the driver cannot drive ends the job before anything is read
// or written; sendstage writes the ERROR line for it.
TEST_F(RipstageProgram, UnsupportedDeviceUriEndsAtOnce) {
  std::string document = makeDocument("doc.ps", pagesPostScript(1, ""));
  for (const char* uri : {"ipp://printer.example/ipp/print", "dnssd://KR730DN._ipp._tcp.local/"}) {
    SCOPED_TRACE(uri);
    jobId_ = uniqueJobId();
    env_["DEVICE_URI"] = uri;
    RunResult result = run(document);
    EXPECT_EQ(result.exitStatus, 1);
    std::string scheme = std::string(uri).substr(0, std::string(uri).find(':'));
    // One DEBUG line naming the scheme, nothing else.
    EXPECT_EQ(linesStartingWith(result.err, "DEBUG:[VORN-KR730DN][ripstage]").size(), 1u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find("\"" + scheme + "\""), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fileExists(inst_ + "/ravlen_print_log"));
    EXPECT_FALSE(fileExists(marker("ripstage")));
    EXPECT_FALSE(fileExists(marker("codestage")));
    EXPECT_TRUE(listDir(spoolDir()).empty());
    EXPECT_LT(semget(jobId_, 0, 0), 0);
  }
}

}  // namespace
