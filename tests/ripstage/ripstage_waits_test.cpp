// Every wait of ripstage ends the job cleanly when the job is stopped: by
// CUPS's termination signal (the cancel program is run) or by sendstage's
// removal of the job channel (the job is over). One row per wait and way of
// stopping: how the test brings ripstage into the wait, the stop, and the
// clean end every row must show.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness_time.h"
#include "ripstage_program_fixture.h"
#include "unique_fd.h"

namespace {

enum class Wait {
  Spooling,              // reading the document from standard input
  CountOutput,           // reading the page count from Ghostscript's output
  CountEnd,              // waiting for the page count run to end
  Announcement,          // putting the page count into the job channel while its store is full
  Rendering,             // waiting for Ghostscript to render
  RenderingNoWorkspace,  // the same after the workspace has vanished under it
  CancelProgram,         // waiting for the cancel program, after a first signal
};

enum class Stop { Signal, ChannelRemoved };

struct WaitCase {
  const char* what;
  Wait wait;
  Stop stop;
};

// The stand-in plays both Ghostscript runs, which start together: its
// rendering run writes its process id (the sleep's, as it replaces the shell)
// to $RENDERING_HELD and does not end by itself; its page count run (the one
// given -dNODISPLAY) goes on as the row needs.
const std::string RENDERING_HOLDS =
    "#!/bin/sh\ncase \" $* \" in *' -dNODISPLAY '*) ;; *)\n"
    "echo $$ > \"$RENDERING_HELD.new\"; mv \"$RENDERING_HELD.new\" \"$RENDERING_HELD\"\nexec sleep 600;; esac\n";

// A page count run that never ends with its output open; one that closes its
// output first; one that answers once the test opens the gate. Each writes
// its process id (the sleep's, as it replaces the shell) when it is there.
const std::string COUNT_HOLDS_OUTPUT =
    RENDERING_HOLDS + "echo $$ > \"$HELD.new\"; mv \"$HELD.new\" \"$HELD\"\nexec sleep 600\n";
const std::string COUNT_CLOSES_OUTPUT =
    RENDERING_HOLDS + "exec >&-\necho $$ > \"$HELD.new\"; mv \"$HELD.new\" \"$HELD\"\nexec sleep 600\n";
const std::string COUNT_AFTER_GATE = RENDERING_HOLDS +
                                     "echo $$ > \"$HELD.new\"; mv \"$HELD.new\" \"$HELD\"\n"
                                     "while [ ! -e \"$GATE\" ]; do sleep 0.05; done\necho 'PageCount: 1'\n";

// A cancel program that records its arguments and then does not end by itself.
const char* const SLOW_CANCEL_PROGRAM =
    "#!/bin/sh\necho \"$@\" >> \"$CANCEL_LOG\"\necho $$ > \"$HELD.new\"; mv \"$HELD.new\" \"$HELD\"\nexec sleep 600\n";

// A cancel program that records its arguments, waits until the test has
// removed the job channel (as sendstage does when it is cancelled too), then
// takes a moment, in which a ripstage that took the removal for a reason to
// end its wait would kill it, and records that it came to its end.
const char* const CANCEL_PROGRAM_OUTLIVING_THE_CHANNEL =
    "#!/bin/sh\necho \"$@\" >> \"$CANCEL_LOG\"\necho $$ > \"$HELD.new\"; mv \"$HELD.new\" \"$HELD\"\n"
    "while [ ! -e \"$GATE\" ]; do sleep 0.05; done\nsleep \"$MOMENT\"\necho done >> \"$CANCEL_LOG\"\n";

class RipstageWaits : public RipstageProgram {
 protected:
  std::string held() const { return dir_ / "held"; }

  // Waits until ready() holds; false when it did not within the limit.
  bool waitFor(const std::function<bool()>& ready) {
    const auto deadline = deadlineAfter(30);
    while (!ready()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  std::string renderingHeld() const { return dir_ / "rendering-held"; }

  // The process id that the stand-in wrote to file, held() when none is
  // named (then removes the file).
  pid_t takeHeldPid(const std::string& file) {
    if (!waitFor([&] { return fileExists(file); })) return 0;
    pid_t pid = std::atoi(readFile(file).c_str());
    unlink(file.c_str());
    return pid;
  }
  pid_t takeHeldPid() { return takeHeldPid(held()); }

  pid_t ghostscriptChild() {
    pid_t found = 0;
    waitFor([&] {
      for (pid_t child : childrenOf(ripstage_)) {
        if (processName(child) == "gs") found = child;
      }
      return found != 0;
    });
    return found;
  }

  bool inSemaphoreWait() {
    std::string wchan = readFile("/proc/" + std::to_string(ripstage_) + "/wchan");
    return wchan.find("sem") != std::string::npos;
  }

  void useStandIn(const std::string& script) {
    writeFile(dir_ / "stand-in", script, 0755);
    env_["HELD"] = held();
    env_["RENDERING_HELD"] = renderingHeld();
    env_["GHOSTSCRIPT"] = dir_ / "stand-in";
  }

  // Starts ripstage and brings it into the wait; the processes that must be
  // gone once ripstage has ended.
  std::vector<pid_t> bringInto(Wait wait) {
    std::string pdf = makeDocument("doc.pdf", "%PDF-1.4\n%%EOF\n");
    std::string endless = makeDocument("loop.ps", "%!PS\n{ 1 pop } loop\n");
    switch (wait) {
      case Wait::Spooling: {
        std::string fifo = dir_ / "stdin";
        mkfifo(fifo.c_str(), 0600);
        input_ = UniqueFd(open(fifo.c_str(), O_RDWR));  // held open: the document never ends
        EXPECT_EQ(write(input_.get(), "%!PS\n", 5), 5);
        ripstage_ = start(fifo, SMALL_PAGES);
        waitFor([&] {
          std::vector<std::string> spooled = listDir(spoolDir());
          return spooled.size() == 1 && readFile(spoolDir() + "/" + spooled[0]) == "%!PS\n";
        });
        return {};
      }
      // The rendering runs beside the page count: both are to be stopped.
      case Wait::CountOutput:
      case Wait::CountEnd:
        useStandIn(wait == Wait::CountOutput ? COUNT_HOLDS_OUTPUT : COUNT_CLOSES_OUTPUT);
        ripstage_ = start(pdf, SMALL_PAGES);
        return {takeHeldPid(), takeHeldPid(renderingHeld())};
      case Wait::Announcement: {
        useStandIn(COUNT_AFTER_GATE);
        env_["GATE"] = dir_ / "gate";
        ripstage_ = start(pdf, SMALL_PAGES);
        std::vector<pid_t> children = {takeHeldPid(), takeHeldPid(renderingHeld())};
        // The page count is put once it is known, while the pages render: fill its store.
        sembuf takeFreePlace{7, -1, IPC_NOWAIT};
        EXPECT_EQ(semop(semget(jobId_, 0, 0), &takeFreePlace, 1), 0) << std::strerror(errno);
        writeFile(dir_ / "gate", "");
        EXPECT_TRUE(waitFor([&] { return inSemaphoreWait(); })) << readFile(dir_ / "stderr");
        return children;
      }
      case Wait::Rendering:
        ripstage_ = start(endless, SMALL_PAGES);
        return {ghostscriptChild()};
      case Wait::RenderingNoWorkspace: {
        ripstage_ = start(endless, SMALL_PAGES);
        pid_t ghostscript = ghostscriptChild();
        runProgram({"/bin/rm", "-rf", inst_ + "/tmp"});
        return {ghostscript};
      }
      case Wait::CancelProgram: {
        writeFile(inst_ + "/ravlen_cancel_job", SLOW_CANCEL_PROGRAM, 0755);
        env_["HELD"] = held();
        env_["CANCEL_LOG"] = cancelLog();
        ripstage_ = start(endless, SMALL_PAGES);
        pid_t ghostscript = ghostscriptChild();
        kill(ripstage_, SIGTERM);
        return {ghostscript, takeHeldPid()};
      }
    }
    return {};
  }

  // Brings ripstage into the wait, stops it and checks the clean end.
  void runCase(const WaitCase& c) {
    std::vector<pid_t> children = bringInto(c.wait);
    ASSERT_GT(ripstage_, 0);
    for (pid_t child : children) ASSERT_GT(child, 0) << readFile(dir_ / "stderr");
    if (c.wait == Wait::CancelProgram) {
      // The cancel program runs last: the spool file and the marker are gone already.
      ASSERT_TRUE(listDir(spoolDir()).empty());
      ASSERT_FALSE(fileExists(marker("ripstage")));
    } else {
      ASSERT_EQ(listDir(spoolDir()).size(), 1u);
      if (c.wait != Wait::RenderingNoWorkspace) {
        ASSERT_TRUE(fileExists(marker("ripstage")));
      }
    }

    if (c.stop == Stop::Signal) {
      kill(ripstage_, SIGTERM);
    } else {
      removeJobChannel(jobId_);
    }
    RunResult result = finish(ripstage_, 60);
    ripstage_ = 0;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(linesStartingWith(result.err, "ERROR:"), std::vector<std::string>{}) << result.err;
    EXPECT_TRUE(listDir(spoolDir()).empty());
    EXPECT_FALSE(fileExists(marker("ripstage")));
    if (c.wait != Wait::RenderingNoWorkspace) {
      EXPECT_EQ(readFile(marker("codestage")), "codestage");
    }
    EXPECT_EQ(pageFileCount(), 0);
    if (c.wait == Wait::Announcement) {  // the put was in its wait, and that wait ended
      EXPECT_NE(result.err.find("semop(waitSem) error"), std::string::npos) << result.err;
    }
    for (pid_t child : children) {
      EXPECT_EQ(kill(child, 0), -1) << child;
      EXPECT_EQ(errno, ESRCH);
    }
    if (c.stop == Stop::Signal) {
      EXPECT_EQ(readFile(cancelLog()), workspace() + " " + jobText() + "\n");
      EXPECT_NE(result.err.find("[VORN-KR730DN][ripstage]signal int = 15"), std::string::npos) << result.err;
    } else {
      EXPECT_FALSE(fileExists(cancelLog()));
    }
  }

  // What a case leaves, also one that failed half way: a ripstage still
  // running (and its children), the spool files, the workspace, the channel.
  void endLeftovers() {
    if (ripstage_ > 0) {
      for (pid_t child : childrenOf(ripstage_)) kill(child, SIGKILL);
      kill(ripstage_, SIGKILL);
      waitpid(ripstage_, nullptr, 0);
      ripstage_ = 0;
    }
    input_.reset();
    removeJobChannel(jobId_);
    for (const std::string& name : listDir(spoolDir())) unlink((spoolDir() + "/" + name).c_str());
    runProgram({"/bin/rm", "-rf", inst_ + "/tmp", cancelLog(), held(), renderingHeld(), dir_ / "stdin", dir_ / "gate"});
  }

  void TearDown() override {
    endLeftovers();
    RipstageProgram::TearDown();
  }

  pid_t ripstage_ = 0;
  UniqueFd input_;
};

TEST_F(RipstageWaits, EveryWaitEndsTheJobCleanly) {
  const WaitCase cases[] = {
      {"spooling, signal", Wait::Spooling, Stop::Signal},
      {"page count output, signal", Wait::CountOutput, Stop::Signal},
      {"page count output, channel removed", Wait::CountOutput, Stop::ChannelRemoved},
      {"page count end, signal", Wait::CountEnd, Stop::Signal},
      {"page count end, channel removed", Wait::CountEnd, Stop::ChannelRemoved},
      {"announcement, signal", Wait::Announcement, Stop::Signal},
      {"announcement, channel removed", Wait::Announcement, Stop::ChannelRemoved},
      {"rendering, signal", Wait::Rendering, Stop::Signal},
      {"rendering, channel removed", Wait::Rendering, Stop::ChannelRemoved},
      {"rendering without workspace, signal", Wait::RenderingNoWorkspace, Stop::Signal},
      {"cancel program, second signal", Wait::CancelProgram, Stop::Signal},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.what);
    jobId_ = uniqueJobId();
    SetUp();  // the environment and the cancel program afresh
    runCase(c);
    endLeftovers();
  }
}

// sendstage removes the job channel when CUPS cancels the job: the cancel
// program that ripstage runs on the same cancellation goes on to its end.
TEST_F(RipstageWaits, TheChannelsRemovalDoesNotCutTheCancelProgramShort) {
  writeFile(inst_ + "/ravlen_cancel_job", CANCEL_PROGRAM_OUTLIVING_THE_CHANNEL, 0755);
  env_["HELD"] = held();
  env_["CANCEL_LOG"] = cancelLog();
  env_["GATE"] = dir_ / "gate";
  env_["MOMENT"] = std::to_string(testTimeScale());
  ripstage_ = start(makeDocument("loop.ps", "%!PS\n{ 1 pop } loop\n"), SMALL_PAGES);
  ASSERT_GT(ghostscriptChild(), 0) << readFile(dir_ / "stderr");

  kill(ripstage_, SIGTERM);
  ASSERT_GT(takeHeldPid(), 0) << readFile(dir_ / "stderr");
  removeJobChannel(jobId_);
  writeFile(dir_ / "gate", "");
  RunResult result = finish(ripstage_, 60);
  ripstage_ = 0;
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(cancelLog()), workspace() + " " + jobText() + "\ndone\n") << result.err;
  EXPECT_TRUE(listDir(spoolDir()).empty());
  EXPECT_FALSE(fileExists(marker("ripstage")));
}

}  // namespace
