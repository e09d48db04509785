// A PDF's page count that is not read from its page tree (here: an encrypted
// document) comes from a second Ghostscript run beside the rendering.
// Whenever the count ends (after page 1 is whole, after the rendering has
// ended, after the rendering has failed) and whatever it gives,
// the job channel carries what it carried when the count came first: copies
// and page size at once, the page count once known (Ghostscript's, else the
// statements', else 1), and ripstage waits for the count before it ends.
// (A stop while both run: ripstage_waits_test.)
#include <gtest/gtest.h>
#include <sys/sem.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "harness_time.h"
#include "ripstage_program_fixture.h"

namespace {

// Plays both runs. The count run (given -dNODISPLAY) records its arguments,
// waits for the gate and gives $COUNT_ANSWER, or nothing and status 1 when
// that is empty. The rendering run is the real Ghostscript, or one that fails
// when $RENDERING is "fails"; either way it then leaves $RENDERED.
const char* const STAND_IN =
    "#!/bin/sh\n"
    "case \" $* \" in\n"
    "*' -dNODISPLAY '*)\n"
    "  echo \"$*\" >> \"$COUNT_RUNS\"\n"
    "  while [ ! -e \"$GATE\" ]; do sleep 0.02; done\n"
    "  [ -n \"$COUNT_ANSWER\" ] || exit 1\n"
    "  echo \"$COUNT_ANSWER\";;\n"
    "*)\n"
    "  if [ \"$RENDERING\" = fails ]; then echo 'Ghostscript says no' >&2; status=1;\n"
    "  else /usr/bin/gs \"$@\"; status=$?; fi\n"
    "  touch \"$RENDERED\"; exit $status;;\n"
    "esac\n";

enum class Gate {
  AfterPageOne,    // page file 1 is whole (page file 2 has begun)
  AfterRendering,  // the rendering run has ended
};

struct CountCase {
  const char* what;
  Gate gate;
  const char* rendering;  // "" for the real Ghostscript, "fails"
  const char* answer;     // the count run's output, "" for none (it fails)
  int exitStatus;
  const char* pages;  // the page count announced
  int countRuns;      // a count that gives nothing is asked once more
  int pageFiles;
};

// Semaphores of the job channel that count the items waiting to be taken.
constexpr int COPIES_WAITING = 4;
constexpr int SIZE_WAITING = 6;
constexpr int PAGES_WAITING = 8;

class RipstageCount : public RipstageProgram {
 protected:
  bool waitFor(const std::function<bool()>& ready) {
    const auto deadline = deadlineAfter(60);
    while (!ready()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  int waiting(int semaphore) const { return semctl(semget(jobId_, 0, 0), semaphore, GETVAL); }

  int countRuns() const {
    std::string runs = readFile(dir_ / "count-runs");
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  }

  // A case that failed half way leaves a ripstage waiting for its count.
  void TearDown() override {
    if (ripstage_ > 0 && waitpid(ripstage_, nullptr, WNOHANG) == 0) {
      for (pid_t child : childrenOf(ripstage_)) kill(child, SIGKILL);
      kill(ripstage_, SIGKILL);
      waitpid(ripstage_, nullptr, 0);
    }
    RipstageProgram::TearDown();
  }

  pid_t ripstage_ = 0;
};

TEST_F(RipstageCount, TheCountIsAnnouncedWheneverItEnds) {
  const CountCase cases[] = {
      {"count after page 1", Gate::AfterPageOne, "", "PageCount: 7", 0, "7", 1, 3},
      {"count after the rendering", Gate::AfterRendering, "", "PageCount: 7", 0, "7", 1, 3},
      {"count fails after page 1", Gate::AfterPageOne, "", "", 0, "1", 2, 3},
      {"count fails after the rendering", Gate::AfterRendering, "", "", 0, "1", 2, 3},
      {"rendering fails before the count", Gate::AfterRendering, "fails", "PageCount: 7", 1, "7", 1, 0},
  };
  writeFile(dir_ / "stand-in", STAND_IN, 0755);
  makePdfCountedByGhostscript(makeDocument("doc.ps", pagesPostScript(3, "")), dir_ / "doc.pdf");
  const std::string size = std::to_string(330 * 467 * 3 + 68);  // A4 at 40 dpi
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.what);
    jobId_ = uniqueJobId();
    runProgram({"/bin/rm", "-rf", workspace(), dir_ / "gate", dir_ / "rendered", dir_ / "count-runs"});
    env_["GHOSTSCRIPT"] = dir_ / "stand-in";
    env_["GATE"] = dir_ / "gate";
    env_["RENDERED"] = dir_ / "rendered";
    env_["COUNT_RUNS"] = dir_ / "count-runs";
    env_["COUNT_ANSWER"] = c.answer;
    env_["RENDERING"] = c.rendering;

    ripstage_ = start(dir_ / "doc.pdf", SMALL_PAGES);
    const std::string gateOpensAfter = c.gate == Gate::AfterPageOne ? pageFile(2) : dir_ / "rendered";
    // Both runs have begun; the count is still to come.
    ASSERT_TRUE(waitFor([&] { return fileExists(gateOpensAfter) && countRuns() == 1; })) << readFile(dir_ / "stderr");
    // Copies and page size are there, the page count is not, and ripstage waits for it.
    EXPECT_EQ(waiting(COPIES_WAITING), 1);
    EXPECT_EQ(waiting(SIZE_WAITING), 1);
    EXPECT_EQ(waiting(PAGES_WAITING), 0);
    EXPECT_EQ(waitpid(ripstage_, nullptr, WNOHANG), 0);
    writeFile(dir_ / "gate", "");

    RunResult result = finish(ripstage_);
    if (c.exitStatus == 0) {
      expectCleanEnd(result);
    } else {
      expectFailedJob(result, "Ghostscript failed");
    }
    EXPECT_EQ(countRuns(), c.countRuns);
    EXPECT_EQ(pageFileCount(), c.pageFiles);
    ChannelItems items = takeChannelItemsElsewhere(jobId_);
    EXPECT_EQ(items.copies, "1");
    EXPECT_EQ(items.pages, c.pages);
    EXPECT_EQ(items.size, size);
    removeJobChannel(jobId_);
  }
}

// A document whose page tree is read needs no count run: the tree's count is
// announced, here one that no statement of the document gives.
TEST_F(RipstageCount, APageTreeThatIsReadNeedsNoCountRun) {
  writeFile(dir_ / "stand-in", STAND_IN, 0755);
  makePdf(makeDocument("doc.ps", pagesPostScript(3, "")), dir_ / "doc.pdf", "1.4");
  writeFile(dir_ / "gate", "");
  jobId_ = uniqueJobId();
  env_["GHOSTSCRIPT"] = dir_ / "stand-in";
  env_["GATE"] = dir_ / "gate";
  env_["RENDERED"] = dir_ / "rendered";
  env_["COUNT_RUNS"] = dir_ / "count-runs";
  env_["COUNT_ANSWER"] = "PageCount: 7";
  env_["RENDERING"] = "";

  ripstage_ = start(dir_ / "doc.pdf", SMALL_PAGES);
  expectCleanEnd(finish(ripstage_));
  EXPECT_EQ(countRuns(), 0);
  EXPECT_EQ(pageFileCount(), 3);
  EXPECT_EQ(takeChannelItemsElsewhere(jobId_).pages, "3");
  removeJobChannel(jobId_);
}

}  // namespace
