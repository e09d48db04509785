// The ripstage program as CUPS runs it, with the real Ghostscript: page files,
// stage markers, spool file, job channel, cancellation, and every early end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ripstage_test_support.h"

namespace {

const char* const SMALL_PPD =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
    "*LanguageEncoding: ISOLatin1\n*PCFileName: \"TEST.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(Test)\"\n"
    "*ModelName: \"Test\"\n*ShortNickName: \"Test\"\n*NickName: \"Test\"\n*PSVersion: \"(3010.000) 0\"\n"
    "*LanguageLevel: \"3\"\n*ColorDevice: False\n*DefaultColorSpace: Gray\n*FileSystem: False\n"
    "*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
    "*OpenUI *PageSize/Page Size: PickOne\n*DefaultPageSize: A4\n"
    "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
    "*PageSize Letter/Letter: \"<</PageSize[612 792]>>setpagedevice\"\n*CloseUI: *PageSize\n"
    "*OpenUI *Resolution/Resolution: PickOne\n*DefaultResolution: 600dpi\n*Resolution 600dpi/600 dpi: \"\"\n"
    "*Resolution 200dpi/200 dpi: \"\"\n*CloseUI: *Resolution\n"
    "*OpenUI *ShrinkMode/Shrink: PickOne\n*DefaultShrinkMode: shrink1\n*ShrinkMode shrink1/1: \"\"\n"
    "*ShrinkMode shrink9/9: \"\"\n*CloseUI: *ShrinkMode\n";

// 200 dpi shrunk to 0.2: 40 dpi keeps the page files small.
const char* const SMALL_PAGES = "Resolution=200dpi ShrinkMode=shrink9";

const char* const WRITING_LINE = "DEBUG[VORN-KR730DN][ripstage]:Writing ppmraw file\n";

struct RunResult {
  int exitStatus = -1;
  std::string out, err;
};

struct Ppm {
  unsigned width = 0, height = 0;
  std::size_t headerLength = 0;
};

Ppm ppmHeader(const std::string& data) {
  Ppm ppm;
  std::istringstream in(data);
  std::string magic, line;
  std::getline(in, magic);
  while (in.peek() == '#') std::getline(in, line);
  unsigned maxValue = 0;
  in >> ppm.width >> ppm.height >> maxValue;
  in.get();
  ppm.headerLength = magic == "P6" && maxValue == 255 ? static_cast<std::size_t>(in.tellg()) : 0;
  return ppm;
}

class RipstageProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    makeDir(inst_);
    makeDir(dir_ / "spool(1)");
    writeFile(inst_ + "/ravlen_cancel_job", "#!/bin/sh\necho \"$@\" >> \"" + cancelLog() + "\"\n", 0755);
    writeFile(dir_ / "test.ppd", SMALL_PPD);
    env_ = {{"VORNLASER_INSTALL_DIR", inst_ + "/"},
            {"TMPDIR", spoolDir()},
            {"PPD", dir_ / "test.ppd"},
            {"DEVICE_URI", "socket://192.0.2.1:9100"},
            {"PATH", "/usr/bin:/bin"}};
  }
  void TearDown() override { removeJobChannel(jobId_); }

  std::string spoolDir() const { return dir_ / "spool(1)"; }
  std::string workspace() const { return inst_ + "/tmp/printfiles/"; }
  std::string jobText() const { return std::to_string(jobId_); }
  std::string pageFile(int page) const {
    char name[32];
    std::snprintf(name, sizeof name, "-printfile%03d.ppm", page);
    return workspace() + jobText() + name;
  }
  std::string marker(const char* stage) const { return workspace() + jobText() + "-" + stage; }
  std::string cancelLog() const { return dir_ / "cancel.log"; }

  // Starts ripstage with the document on standard input; stdout and stderr go to files.
  pid_t start(const std::string& document, const std::string& options) {
    pid_t pid = fork();
    if (pid == 0) {
      int in = open(document.c_str(), O_RDONLY);
      int out = open((dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<std::string> envText;
      for (const auto& [name, value] : env_) envText.push_back(name + "=" + value);
      std::vector<char*> envp;
      for (std::string& e : envText) envp.push_back(e.data());
      envp.push_back(nullptr);
      std::string job = jobText();
      std::vector<std::string> args = {"KR730DN", job, "guest", "report.pdf", "1", options};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execve(RIPSTAGE_EXE, argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }

  RunResult finish(pid_t pid) {
    RunResult result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(dir_ / "stdout");
    result.err = readFile(dir_ / "stderr");
    return result;
  }

  RunResult run(const std::string& document, const std::string& options = SMALL_PAGES) {
    return finish(start(document, options));
  }

  std::string makeDocument(const std::string& name, const std::string& text) {
    writeFile(dir_ / name, text);
    return dir_ / name;
  }

  // What every way out must leave: status 0, the ripstage marker and the
  // spool file gone, the codestage marker untouched.
  void expectCleanEnd(const RunResult& result) {
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_FALSE(fileExists(marker("ripstage")));
    EXPECT_EQ(readFile(marker("codestage")), "codestage");
    EXPECT_TRUE(listDir(spoolDir()).empty());
  }

  TempDir dir_;
  std::string inst_ = dir_ / "inst";
  int jobId_ = uniqueJobId();
  std::map<std::string, std::string> env_;
};

struct DocumentCase {
  const char* what;
  bool pdf;
  const char* header;  // PostScript statements of the document
  unsigned width, height;  // page raster at 40 dpi
};

TEST_F(RipstageProgram, RendersEveryPageOfPdfAndPostScript) {
  const DocumentCase cases[] = {
      {"PDF without statements: A4 default box", true, "", 330, 467},
      {"PostScript with pages and bounding box", false, "%%Pages: 3\n%%BoundingBox: 18 18 402 577\n", 233, 330},
  };
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.what);
    jobId_ = uniqueJobId();
    std::string ps = makeDocument("doc.ps", pagesPostScript(3, c.header));
    std::string document = ps;
    if (c.pdf) {
      document = dir_ / "doc.pdf";
      makePdf(ps, document, "1.4");
    }
    // Files an earlier job of the same id left behind must not become pages of this one.
    makeDir(inst_ + "/tmp");
    makeDir(workspace());
    writeFile(pageFile(4), "stale");
    writeFile(workspace() + jobText() + "-outredelsejbg4.jbg", "stale");

    RunResult result = run(document);
    expectCleanEnd(result);
    EXPECT_EQ(result.out, WRITING_LINE);
    int expectedSize = static_cast<int>(c.width * c.height * 3 + 68);
    for (int page = 1; page <= 3; ++page) {
      SCOPED_TRACE(page);
      std::string data = readFile(pageFile(page));
      Ppm ppm = ppmHeader(data);
      ASSERT_GT(ppm.headerLength, 0u);
      EXPECT_EQ(ppm.width, c.width);
      EXPECT_EQ(ppm.height, c.height);
      EXPECT_EQ(data.size(), ppm.headerLength + std::size_t{c.width} * c.height * 3);
      EXPECT_GE(data.size(), static_cast<std::size_t>(expectedSize));
    }
    EXPECT_FALSE(fileExists(pageFile(4)));
    EXPECT_FALSE(fileExists(workspace() + jobText() + "-outredelsejbg4.jbg"));

    ChannelItems items = takeChannelItemsElsewhere(jobId_);
    EXPECT_EQ(items.copies, "1");
    EXPECT_EQ(items.pages, "3");
    EXPECT_EQ(items.size, std::to_string(expectedSize));
    EXPECT_NE(readFile(inst_ + "/ravlen_print_log").find("任务编号：" + jobText() + "\n"), std::string::npos);
    EXPECT_FALSE(fileExists(cancelLog()));
    removeJobChannel(jobId_);
  }
}

// A recording Ghostscript shows the exact argument list; what it writes on
// standard output must reach the log, never the CUPS pipe.
TEST_F(RipstageProgram, GivesGhostscriptTheExactArgumentList) {
  std::string recorded = dir_ / "args";
  writeFile(dir_ / "record-gs",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + recorded +
                "\"\necho output-of-ghostscript\n",
            0755);
  env_["GHOSTSCRIPT"] = dir_ / "record-gs";
  env_.erase("PPD");  // no PPD: 600 dpi on the A4 default box
  std::string document = makeDocument("doc.ps", pagesPostScript(1, ""));
  RunResult result = run(document, "");
  expectCleanEnd(result);
  EXPECT_EQ(result.out, WRITING_LINE);
  EXPECT_NE(result.err.find("output-of-ghostscript\n"), std::string::npos);

  std::vector<std::string> args;
  std::istringstream lines(readFile(recorded));
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  ASSERT_EQ(args.size(), 12u);
  std::vector<std::string> fixed = {"-sDEVICE=ppmraw",
                                    "-sOutputFile=" + workspace() + jobText() + "-printfile%03d.ppm",
                                    "-g4958x7008",
                                    "-r600x600",
                                    "-q",
                                    "-dNOPAUSE",
                                    "-dSAFER",
                                    "-dBATCH",
                                    "-dPARANOIDSAFER",
                                    "-dNOMEDIAATTRS",
                                    "-dNumRenderingThreads=4"};
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 11), fixed);
  std::string spoolPrefix = spoolDir() + "/kr730xdn_d00-";
  EXPECT_EQ(args[11].rfind(spoolPrefix, 0), 0u) << args[11];
  EXPECT_EQ(args[11].size(), spoolPrefix.size() + 6 + 4);
  EXPECT_EQ(args[11].substr(args[11].size() - 4), ".pdf");

  ChannelItems items = takeChannelItemsElsewhere(jobId_);
  EXPECT_EQ(items.copies, "1");
  EXPECT_EQ(items.pages, "1");
  EXPECT_EQ(items.size, "104237060");
}

// Cancelled while Ghostscript renders; also after the workspace has vanished
// under it, when the spool file outside it must still go.
TEST_F(RipstageProgram, TerminationEndsGhostscriptAndCleansUp) {
  std::string document = makeDocument("loop.ps", "%!PS\n{ 1 pop } loop\n");
  for (bool workspaceRemoved : {false, true}) {
    SCOPED_TRACE(workspaceRemoved ? "workspace removed" : "workspace kept");
    jobId_ = uniqueJobId();
    runProgram({"/bin/rm", "-f", cancelLog()});
    pid_t ripstage = start(document, SMALL_PAGES);
    pid_t ghostscript = 0;
    for (int tries = 0; tries < 1000 && ghostscript == 0; ++tries) {
      for (pid_t child : childrenOf(ripstage)) {
        if (processName(child) == "gs") ghostscript = child;
      }
      if (ghostscript == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(ghostscript, 0) << readFile(dir_ / "stderr");
    ASSERT_TRUE(fileExists(marker("ripstage")));
    ASSERT_EQ(listDir(spoolDir()).size(), 1u);
    if (workspaceRemoved) runProgram({"/bin/rm", "-rf", inst_ + "/tmp"});

    kill(ripstage, SIGTERM);
    RunResult result = finish(ripstage);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(listDir(spoolDir()).empty());
    EXPECT_FALSE(fileExists(marker("ripstage")));
    EXPECT_EQ(kill(ghostscript, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(readFile(cancelLog()), workspace() + " " + jobText() + "\n");
    EXPECT_NE(result.err.find("[VORN-KR730DN][ripstage]signal int = 15"), std::string::npos);
    if (!workspaceRemoved) {
      EXPECT_EQ(readFile(marker("codestage")), "codestage");
    }
    removeJobChannel(jobId_);
  }
}

// Every early end still lets codestage and sendstage finish: the marker and
// the spool file go, and copies, page count and size are all announced.
TEST_F(RipstageProgram, EarlyEndsLeaveNoStageWaiting) {
  struct Case {
    const char* what;
    const char* documentKind;  // "ps", "pdf" or "dir"
    std::map<std::string, std::string> env;
    const char* diagnostic;
    const char* pages;
  };
  makeDir(dir_ / "loop");
  symlink((dir_ / "loop/gs").c_str(), (dir_ / "loop/gs").c_str());  // stat gives ELOOP
  std::string longInst = dir_ / std::string(60, 'i');
  makeDir(longInst);
  const Case cases[] = {
      {"Ghostscript cannot be started", "ps", {{"GHOSTSCRIPT", dir_ / "no-such-gs"}}, "execl() of Ghostscript", "2"},
      {"document cannot be spooled", "dir", {}, "could not be spooled", "1"},
      {"Ghostscript search fails", "pdf", {{"PATH", dir_ / "loop"}}, "Error looking for Ghostscript program", "1"},
      {"output pattern too long", "ps", {{"VORNLASER_INSTALL_DIR", longInst + "/"}}, "output file spec too long.",
       "2"},
  };
  std::string ps = makeDocument("doc.ps", pagesPostScript(2, "%%Pages: 2\n"));
  std::string pdf = dir_ / "doc.pdf";
  makePdf(ps, pdf, "1.7");
  makeDir(dir_ / "adir");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    jobId_ = uniqueJobId();
    auto saved = env_;
    for (const auto& [name, value] : c.env) env_[name] = value;
    std::string kind = c.documentKind;
    RunResult result = run(kind == "ps" ? ps : kind == "pdf" ? pdf : dir_ / "adir");
    std::string savedInst = inst_;
    if (c.env.count("VORNLASER_INSTALL_DIR") != 0) inst_ = longInst;
    expectCleanEnd(result);
    EXPECT_NE(result.err.find(c.diagnostic), std::string::npos) << result.err;
    EXPECT_FALSE(fileExists(pageFile(1)));
    ChannelItems items = takeChannelItemsElsewhere(jobId_);
    EXPECT_EQ(items.copies, "1");
    EXPECT_EQ(items.pages, c.pages);
    EXPECT_GT(std::atoi(items.size.c_str()), 0) << items.size;
    removeJobChannel(jobId_);
    inst_ = savedInst;
    env_ = saved;
  }
}

// Statements of 0 pages or copies and a bounding box of no size: at least one
// of each is announced, and the page has the paper size's default box.
TEST_F(RipstageProgram, DegenerateStatementsGiveOnePageOfThePaperSize) {
  std::string document = makeDocument(
      "eps.ps", pagesPostScript(1, "%%Requirements: numcopies(0)\n%%Pages: 0\n%%BoundingBox: 0 0 0 0\n"));
  RunResult result = run(document, std::string(SMALL_PAGES) + " PageSize=Letter");
  expectCleanEnd(result);
  EXPECT_NE(result.err.find("cannot be rendered"), std::string::npos);
  Ppm ppm = ppmHeader(readFile(pageFile(1)));
  EXPECT_EQ(ppm.width, 339u);   // 611 points at 40 dpi
  EXPECT_EQ(ppm.height, 439u);  // 791 points
  ChannelItems items = takeChannelItemsElsewhere(jobId_);
  EXPECT_EQ(items.copies, "1");
  EXPECT_EQ(items.pages, "1");
  EXPECT_EQ(items.size, std::to_string(339 * 439 * 3 + 68));
}

}  // namespace
