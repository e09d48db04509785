// The cancel program ravlen_cancel_job, and how the stages start it.
#include "cancel_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "cancellation.h"
#include "install_paths.h"
#include "test_support.h"
#include "workspace.h"

using testsupport::exists;
using testsupport::readAll;
using testsupport::writeFile;

namespace {

// Runs the real cancel program against a workspace filled with files of job 77 and with near
// misses, then checks what is gone and what is left. SetUp lays out the files, a link to a file
// outside and a directory; run() starts the program in a child, and one of the two expect methods
// judges the result. A second fixture replaces the program with a recording script to test
// CancelCommand itself: its arguments, its refusal of bad ids, its wait and its use from a signal
// handler.
class CancelProgramTest : public ::testing::Test {
 protected:
  testsupport::TempDir top;
  testsupport::InstallDirOverride install{top.path() + "/inst/"};
  std::string ws;
  std::string outside;

  // All start with 77 and a hyphen, including a page number of four digits and an unfinished .tmp
  // file.
  const std::vector<std::string> jobFiles = {"77-printfile001.ppm", "77-printfile1000.ppm", "77-outredelsejbg1.jbg",
                                             "77-outredjbg1.jbg",   "77-ripstage",          "77-codestage",
                                             "77-outredelsejbg2.jbg.tmp"};
  // Near misses for a loose match: a shorter id, longer ids containing 77, the id without its
  // hyphen, a leading letter, and 077, which is equal as a number but not as text.
  const std::vector<std::string> otherFiles = {"7-printfile001.ppm", "770-ripstage", "177-codestage", "77",
                                               "x77-ripstage",       "077-codestage"};

  void SetUp() override {
    ws = workspaceDir();
    checkTmpfile(ws.c_str());
    outside = top.path() + "/victim";
    writeFile(outside, "keep");
    for (const std::string& name : jobFiles) writeFile(ws + name, "data");
    for (const std::string& name : otherFiles) writeFile(ws + name, "data");
    // The link target lies outside the workspace, so following the link instead of removing it
    // would show as damage to that file.
    ASSERT_EQ(symlink(outside.c_str(), (ws + "77-link").c_str()), 0);
    ASSERT_EQ(mkdir((ws + "77-dir").c_str(), 0700), 0);
    writeFile(ws + "77-dir/inner", "data");
  }

  // Runs the program with the arguments in a scratch directory; its exit status.
  int run(const std::vector<std::string>& args) {
    const std::string scratch = top.path() + "/scratch";
    // Fails harmlessly when an earlier run of the same test already made the directory.
    mkdir(scratch.c_str(), 0700);
    return testsupport::inChild([&] {
      // The scratch directory catches relative side effects: a shell acting on "1; touch x" would
      // leave the file x there, which expectUntouched looks for.
      if (chdir(scratch.c_str()) != 0) return 100;
      std::vector<char*> argv{const_cast<char*>(CANCEL_PROGRAM_BINARY)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      return 101;
    });
  }

  void expectUntouched() {
    for (const std::string& name : jobFiles) EXPECT_TRUE(exists(ws + name)) << name;
    for (const std::string& name : otherFiles) EXPECT_TRUE(exists(ws + name)) << name;
    EXPECT_TRUE(exists(ws + "77-link"));
    EXPECT_EQ(readAll(outside), "keep");
    EXPECT_FALSE(exists(top.path() + "/scratch/x"));
    EXPECT_FALSE(exists(ws + "x"));
  }

  void expectJobRemoved() {
    for (const std::string& name : jobFiles) EXPECT_FALSE(exists(ws + name)) << name;
    for (const std::string& name : otherFiles) EXPECT_TRUE(exists(ws + name)) << name;
    EXPECT_FALSE(exists(ws + "77-link"));
    EXPECT_EQ(readAll(outside), "keep");  // the link is removed, never followed
    EXPECT_TRUE(exists(ws + "77-dir/inner"));  // no recursion into directories
  }
};

TEST_F(CancelProgramTest, RemovesOnlyTheFilesOfTheNamedJob) {
  EXPECT_EQ(run({ws.substr(0, ws.size() - 1), "77"}), 0);  // the workspace also without its final slash
  expectJobRemoved();
}

TEST_F(CancelProgramTest, RefusesJobIdsThatAreNotPositiveNumbers) {
  // "77 " and "7a" would pass a parser that stops at the first non-digit, giving 77 and 7, and
  // both jobs have files here that would then vanish.
  for (const char* bad : {"1; touch x", "../x", "0", "-1", "", "77 ", "7a", "*"}) {
    EXPECT_NE(run({ws, bad}), 0) << bad;
  }
  expectUntouched();
}

TEST_F(CancelProgramTest, RefusesAnyOtherDirectory) {
  const std::string other = top.path() + "/other/";
  mkdir(other.c_str(), 0700);
  // The file carries a valid job name, so it survives only if the directory itself is refused.
  writeFile(other + "77-ripstage", "data");
  EXPECT_NE(run({other, "77"}), 0);
  EXPECT_NE(run({top.path() + "/missing/", "77"}), 0);
  EXPECT_NE(run({ws}), 0);
  EXPECT_NE(run({ws, "77", "extra"}), 0);
  EXPECT_TRUE(exists(other + "77-ripstage"));
  expectUntouched();
}

TEST_F(CancelProgramTest, StagesRunItFromTheInstallDirectory) {
  ASSERT_EQ(symlink(CANCEL_PROGRAM_BINARY, installPath("ravlen_cancel_job").c_str()), 0);
  runCancelProgram(installDir(), workspaceDir(), "77");
  expectJobRemoved();
}

class CancelCommandTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  std::string record() const { return dir.path() + "/record"; }
  void SetUp() override {
    // A stand-in that records the argument vector it was given, one argument a line.
    const std::string program = dir.path() + "/ravlen_cancel_job";
    // The first line of the record is the argument count, which shows a split or joined argument
    // even where the text alone would look right.
    writeFile(program, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$(dirname \"$0\")/record\"\n");
    chmod(program.c_str(), 0700);
  }
};

TEST_F(CancelCommandTest, ProgramGetsWorkspaceAndJobIdAsTwoArgumentsWithoutAShell) {
  // The space and the $(x) would be split or substituted by a shell, so finding them unchanged in
  // the record proves a direct start.
  CancelCommand command(dir.path(), "/w s/$(x)/", "77");
  EXPECT_TRUE(command.valid());
  EXPECT_EQ(command.text(), dir.path() + "/ravlen_cancel_job /w s/$(x)/ 77");
  command.run();
  EXPECT_EQ(readAll(record()), "2\n/w s/$(x)/\n77\n");
}

TEST_F(CancelCommandTest, NothingRunsForABadJobId) {
  for (const char* bad : {"1; touch x", "../x", "0", ""}) {
    CancelCommand command(dir.path() + "/", "/w/", bad);
    EXPECT_FALSE(command.valid()) << bad;
    command.run();
    runCancelProgram(dir.path(), "/w/", bad);
  }
  // One check after the loop is enough, since a record written for any of the ids would still be
  // there.
  EXPECT_FALSE(exists(record()));
}

// On a stage's main line the run is a cancellation point: the program is
// waited for, and a further termination signal ends the wait and the program.
TEST_F(CancelCommandTest, OnTheMainLineAFurtherSignalEndsTheProgram) {
  const std::string program = dir.path() + "/ravlen_cancel_job";
  const std::string pidFile = dir.path() + "/pid";
  CancelCommand command(dir.path(), "/w/", "5");
  command.run(StopToken());
  EXPECT_EQ(readAll(record()), "2\n/w/\n5\n");

  // A program that does not end by itself: its pid stays that of the sleep.
  writeFile(program, "#!/bin/sh\necho $$ > \"" + pidFile + ".new\"\nmv \"" + pidFile + ".new\" \"" + pidFile +
                         "\"\nexec sleep 600\n");
  chmod(program.c_str(), 0700);
  pid_t stage = fork();
  if (stage == 0) {
    installTerminationRecorder();
    StopToken token;
    try {
      command.run(token);
    } catch (const JobStopped& stopped) {
      // _exit keeps the forked copy from running the test program's own cleanup. Status 0 means
      // cancelled, 2 another cause, and 1 that run() returned without being stopped.
      _exit(stopped.cause == StopCause::Cancelled ? 0 : 2);
    }
    _exit(1);
  }
  ASSERT_GT(stage, 0);
  // The script writes its pid under another name and moves it into place, so once pidFile exists
  // it is complete. The wait is at most 600 * 100 ms, one minute.
  for (int tries = 0; tries < 600 && !exists(pidFile); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(exists(pidFile));
  kill(stage, SIGTERM);
  int status = -1;
  for (int tries = 0; tries < 600 && waitpid(stage, &status, WNOHANG) == 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Signal 0 only tests for existence. It succeeds here if the loop above ran out without
  // collecting the stage.
  if (kill(stage, 0) == 0) {  // still waiting for the program: end both
    kill(std::stoi(readAll(pidFile)), SIGKILL);
    kill(stage, SIGKILL);
    waitpid(stage, &status, 0);
    FAIL() << "the signal did not end the wait for the cancel program";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The program must be collected as well as ended: a zombie would still accept signal 0, and the
  // call would return 0 instead of failing with ESRCH.
  EXPECT_EQ(kill(std::stoi(readAll(pidFile)), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// A signal handler receives no context of the caller's, so the command reaches it through this
// global, set before the signal is raised.
CancelCommand* fromHandler = nullptr;
void runFromHandler(int) { fromHandler->run(); }

TEST_F(CancelCommandTest, RunsFromASignalHandler) {
  CancelCommand command(dir.path(), "/w/", "5");
  fromHandler = &command;
  struct sigaction action{};
  struct sigaction previous{};
  action.sa_handler = runFromHandler;
  sigaction(SIGUSR2, &action, &previous);
  // raise() returns after the handler has finished, so the record can be read without waiting.
  raise(SIGUSR2);
  sigaction(SIGUSR2, &previous, nullptr);
  EXPECT_EQ(readAll(record()), "2\n/w/\n5\n");
}

}  // namespace
