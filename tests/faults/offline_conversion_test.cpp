// An offline conversion: cupsfilter with the driver's PPD runs, as job 1 and
// without sendstage, ripstage and codestage (to the coded pages) or ripstage
// alone (to the page files). Either must leave nothing of the job behind (no
// job channel under key 1, no page, plane or marker file, no process), and a
// real job numbered 1 afterwards prints.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "faults_support.h"
#include "harness.h"
#include "whole_job.h"

namespace {

namespace fs = std::filesystem;
using faults::channelExists;
using faults::jobFilesIn;

// cupsfilter numbers every conversion job 1.
constexpr int kCupsfilterJob = 1;

// The configuration cupsfilter reads: a ServerBin with CUPS's own programs and
// filters linked in and wrappers that run the built filters with the test
// install (cupsfilter hands the filters a fixed environment), and a
// ServerRoot with the driver's MIME types and conversions.
class CupsfilterSetup {
 public:
  explicit CupsfilterSetup(const TestInstall& install) {
    const std::string serverbin = trimmed(commandOutput("cups-config --serverbin"));
    const std::string bin = dir_.file("bin");
    fs::create_directories(bin + "/filter");
    fs::create_directories(dir_.file("root"));
    for (const auto& entry : fs::directory_iterator(serverbin)) {
      if (entry.path().filename() != "filter") fs::create_symlink(entry.path(), bin + "/" + entry.path().filename().string());
    }
    for (const auto& entry : fs::directory_iterator(serverbin + "/filter")) {
      const std::string name = entry.path().filename().string();
      if (name != "ripstage" && name != "codestage" && name != "sendstage")
        fs::create_symlink(entry.path(), bin + "/filter/" + name);
    }
    for (const char* stage : {"ripstage", "codestage"}) {
      const std::string wrapper = bin + "/filter/" + stage;
      writeTextFile(wrapper, "#!/bin/sh\nVORNLASER_INSTALL_DIR='" + install.dir() + "' exec '" + programPath(stage) +
                                 "' \"$@\"\n");
      ::chmod(wrapper.c_str(), 0755);
    }
    for (const char* mime : {"vornlaser.types", "vornlaser.convs"})
      fs::copy_file(std::string(VORN_SOURCE_DIR) + "/packaging/" + mime, dir_.file("root") + "/" + mime);
    writeTextFile(config(), "ServerRoot " + dir_.file("root") + "\nServerBin " + bin + "\n");
  }

  std::string config() const { return dir_.file("cups-files.conf"); }
  std::string file(const std::string& name) const { return dir_.file(name); }

  // Converts document to the MIME type; the exit status of cupsfilter.
  int convert(const std::string& document, const std::string& mimeType) const {
    return runProgram({"sh", "-c",
                       "exec cupsfilter -c '" + config() + "' -p '" + VORN_SOURCE_DIR +
                           "/ppd/vornlaser.ppd' -m " + mimeType + " -e '" + document + "' >'" +
                           file("out") + "' 2>'" + file("err") + "'"});
  }

 private:
  static std::string trimmed(const std::string& text) {
    const auto end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
  }
  std::string commandOutput(const std::string& command) const {
    const std::string out = dir_.file("command-output");
    runProgram({"sh", "-c", command + " >'" + out + "'"});
    return readTextFile(out);
  }

  TempDir dir_{"vorn-cupsfilter"};
};

struct OfflineCase {
  const char* name;
  const char* mimeType;  // what cupsfilter converts to
  bool renderFails;      // the document fails before its first page
  bool codestageRuns;
  const char* removal;  // the line of the stage that removed what was left
};

std::ostream& operator<<(std::ostream& out, const OfflineCase& c) { return out << c.name; }

const OfflineCase kOfflineCases[] = {
    {"ToCodedPages", "application/vnd.vornlaser-jbig", false, true,
     "DEBUG:[VORN-KR730DN][codestage]no sendstage took part in job 1"},
    {"ToPageFiles", "application/vnd.vornlaser-pages", false, false,
     "DEBUG:[VORN-KR730DN][ripstage]no other stage held the job channel of job 1 at"},
    // codestage waits for page 1 or ripstage's end and never holds the
    // channel: ripstage, at its end, removes what is left.
    {"FailingDocumentToCodedPages", "application/vnd.vornlaser-jbig", true, true,
     "DEBUG:[VORN-KR730DN][ripstage]no other stage held the job channel of job 1 at"},
};

class OfflineConversion : public ::testing::TestWithParam<OfflineCase> {};

TEST_P(OfflineConversion, CupsfilterLeavesNothingBehindAndAJobOfTheSameIdPrints) {
  const OfflineCase& c = GetParam();
  // Key 1 is every cupsfilter run's: a private IPC namespace keeps this test
  // apart from other conversions and test runs on the machine.
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private System V IPC namespace";
  ASSERT_EQ(unshare(CLONE_NEWIPC), 0);

  faults::WholeJobSpec spec;
  spec.document = faults::postScriptDocument(2, "2");
  spec.jobText = std::to_string(kCupsfilterJob);
  faults::WholeJob job(spec);
  const CupsfilterSetup cupsfilter(job.install());
  const std::string document = cupsfilter.file("document.ps");
  ASSERT_TRUE(writeTextFile(document, c.renderFails ? "%!PS\nnosuchoperator\n" : spec.document));

  const int status = cupsfilter.convert(document, c.mimeType);
  const std::string log = readTextFile(cupsfilter.file("err"));
  if (c.renderFails) {
    EXPECT_NE(status, 0) << log;
    EXPECT_NE(log.find("ERROR: "), std::string::npos) << log;
  } else {
    ASSERT_EQ(status, 0) << log;
  }
  EXPECT_NE(log.find("INFO: ripstage (PID"), std::string::npos) << log;
  EXPECT_EQ(log.find("INFO: codestage (PID") != std::string::npos, c.codestageRuns) << log;
  EXPECT_EQ(log.find("INFO: sendstage (PID"), std::string::npos) << log;
  EXPECT_FALSE(channelExists(kCupsfilterJob)) << log;
  EXPECT_EQ(jobFilesIn(job.install().workspace(), spec.jobText), std::vector<std::string>{}) << log;
  EXPECT_EQ(driverProcessesOf(job.install().dir()), std::vector<std::string>{});
  EXPECT_NE(log.find(c.removal), std::string::npos) << log;

  job.run();
  job.expectEndedCleanly();
  EXPECT_EQ(job.printer().pages().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Targets, OfflineConversion, ::testing::ValuesIn(kOfflineCases),
                         [](const ::testing::TestParamInfo<OfflineCase>& info) { return std::string(info.param.name); });

}  // namespace
