// When the status pipe to the scheduler breaks in the middle of a job, every
// line sendstage writes raises the broken-pipe signal. The filter must still
// end when it is told to terminate, instead of spinning in its handler.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "harness.h"
#include "job_channel.h"

namespace {

// Waits for the child to end, at most about timeoutSeconds; kills it after that.
bool reap(pid_t pid, int* status, double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, status, 0);
  return false;
}

void removeChannel(int jobId) {
  const int sem = semget(jobId, 0, 0);
  if (sem >= 0) semctl(sem, 0, IPC_RMID);
  const int shm = shmget(jobId, 0, 0);
  if (shm >= 0) shmctl(shm, IPC_RMID, nullptr);
}

}  // namespace

TEST(BrokenStatusPipe, TerminationStillEndsTheFilter) {
  TestInstall install;
  const int jobId = 300000 + getpid() % 600000;
  const std::string jobText = std::to_string(jobId);
  const std::string program = programPath("sendstage");

  int status[2];
  ASSERT_EQ(pipe(status), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(status[1], 2);
    close(status[0]);
    setenv("VORNLASER_INSTALL_DIR", install.dir().c_str(), 1);
    unsetenv("DEVICE_URI");
    unsetenv("PPD");
    execl(program.c_str(), "VORN-KR730DN", jobText.c_str(), "tester", "title", "1", "",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(status[1]);

  // Read until the filter asks the printer for the lock, then break the pipe.
  std::string seen;
  char chunk[4096];
  while (seen.find("LockPrinter?") == std::string::npos) {
    const ssize_t n = read(status[0], chunk, sizeof chunk);
    if (n <= 0) break;
    seen.append(chunk, static_cast<size_t>(n));
  }
  ASSERT_NE(seen.find("LockPrinter?"), std::string::npos) << seen;
  close(status[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  kill(pid, SIGTERM);
  int exitStatus = 0;
  const bool ended = reap(pid, &exitStatus, 30.0);
  removeChannel(jobId);
  ASSERT_TRUE(ended) << "sendstage did not end after the termination signal";
  ASSERT_TRUE(WIFEXITED(exitStatus));
  EXPECT_EQ(WEXITSTATUS(exitStatus), 0);
}
