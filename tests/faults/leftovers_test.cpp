// No leftovers: whole jobs (ripstage | codestage | sendstage, real Ghostscript)
// that end normally, fail, or are cancelled leave no file of the job in the
// workspace or the temporary directory and no job channel.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "faults_support.h"
#include "whole_job.h"

namespace faults {
namespace {

struct LeftoverCase {
  const char* name;
  std::string document;
  const char* script;
  int printed;  // pages the printer must have received
  bool cancel;  // the job is cancelled after its first page package reached the
                // printer
  StageExits exits = {};  // sendstage 1: the printer cancelled the job, and no scheduler takes the cancellation
  std::string options = "PageSize=A6 Resolution=300dpi";
};

std::ostream& operator<<(std::ostream& out, const LeftoverCase& c) { return out << c.name; }

// A page that Ghostscript cannot finish: page 2 stops with an error.
std::string failingSecondPage() {
  std::string ps = postScriptDocument(1, "3");
  ps.insert(ps.rfind("%%EOF"),
            "%%Page: 2 2\n60 200 moveto (never) "
            "nosuchoperator\nshowpage\n%%Page: 3 3\nshowpage\n");
  return ps;
}

const LeftoverCase CASES[] = {
    {"Normal", postScriptDocument(2, "2"), "", 2, false},
    // Ghostscript fails on page 2: page 1 is printed, the job fails.
    {"PageFailsToRender", failingSecondPage(), "", 1, false, {1, 0, 0}},
    // Every page that was drawn is printed, whatever the document announced.
    {"PageCountUnderestimated", postScriptDocument(4, "1"), "", 4, false},
    {"DuplexPageCountOverestimated", postScriptDocument(3, "4"), "", 3, false, {},
     "PageSize=A6 Resolution=300dpi Duplex=DuplexNoTumble"},
    {"RedPlaneRequested", postScriptDocument(2, "2"), "Event=EndOfPage; 2001,2001,0002\n", 2, false},
    {"CancelledByThePrinter", postScriptDocument(3, "3"), "Event=EndOfPage; 0004\nStatus? 0003\n", 1, false, {0, 0, 1}},
    {"CancelledByTheComputer", postScriptDocument(3, "3"), "", -1, true},
};

class Leftovers : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(Leftovers, NothingOfTheJobIsLeft) {
  const LeftoverCase& c = GetParam();
  WholeJobSpec spec;
  spec.document = c.document;
  spec.script = c.script;
  spec.options = c.options;
  WholeJob job(spec);
  job.start();
  if (c.cancel) {
    ASSERT_TRUE(job.harness().waitForLine("Send JBIG Data,Package 1", 120));
    job.harness().signalJob(SIGTERM);
  }
  job.finish();
  job.expectEndedCleanly(true, c.exits);
  if (c.printed >= 0) {
    EXPECT_EQ(job.printer().pages().size(), static_cast<std::size_t>(c.printed));
  }
  if (c.cancel) {
    EXPECT_TRUE(contains(job.printLog(), CANCELLED_BY_COMPUTER)) << job.printLog();
  }
}

INSTANTIATE_TEST_SUITE_P(JobEnds, Leftovers, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<LeftoverCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace faults
