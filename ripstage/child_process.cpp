/*
 * Starts programs in forked children and sees that their owner reaps them. In runCapturingOutput
 * the child turns into the program through execProgram, while the parent holds a ChildProcess and
 * reads two pipes, one for output and one for an exec error. A positive pid_ means a child is
 * still to be reaped, so when a read or wait throws, the destructor stops it.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "cups_log.h"
#include "ripstage_tags.h"
#include "stoppable_read.h"

namespace {

constexpr int STOP_GRACE_MS = 500;
constexpr int STOP_STEP_MS = 10;

void sleepMilliseconds(int ms) {
  timespec pause{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

// Whether the child has ended (and is reaped), without waiting.
bool reaped(pid_t pid) {
  pid_t got = waitpid(pid, nullptr, WNOHANG);
  // An error such as ECHILD counts as ended, since no child is left to wait for; a result of 0
  // means it still runs.
  return got == pid || (got < 0 && errno != EINTR);
}

}  // namespace

bool Pipe::open() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  read = UniqueFd(fds[0]);
  write = UniqueFd(fds[1]);
  return true;
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  logLine("%s child %d still runs: it is stopped\n", RIP_DEBUG_TAG, static_cast<int>(pid_));
  stop();
}

int ChildProcess::wait(const StopToken& token) {
  if (pid_ <= 0) return -1;
  int status = waitChild(pid_, token);
  pid_ = -1;
  return status;
}

// A bounded wait of the clean-up: the job is ending already, so it is no
// cancellation point.
void ChildProcess::stop() {
  kill(pid_, SIGTERM);
  // At most 50 rounds of 10 ms, about half a second, before SIGKILL.
  for (int waited = 0; waited < STOP_GRACE_MS; waited += STOP_STEP_MS) {
    if (reaped(pid_)) {
      pid_ = -1;
      return;
    }
    sleepMilliseconds(STOP_STEP_MS);
  }
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

pid_t forkChild() {
  TerminationBlock block;
  pid_t pid = fork();
  if (pid == 0) resetSignalsInChild();
  return pid;
}

void execProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
}

CapturedOutput runCapturingOutput(const std::string& program, const std::vector<std::string>& args,
                                  std::size_t headLimit, const StopToken& token) {
  CapturedOutput result;
  Pipe output, execError;
  if (!output.open() || !execError.open()) return result;
  pid_t pid = forkChild();
  if (pid < 0) return result;
  if (pid == 0) {
    // The duplicate does not inherit close-on-exec, so standard output survives execv while the
    // pipe's own ends close.
    if (dup2(output.write.get(), STDOUT_FILENO) < 0) _exit(127);
    execProgram(program, args);
    int error = errno;
    if (write(execError.write.get(), &error, sizeof error) < 0) _exit(127);
    _exit(127);
  }
  ChildProcess child(pid);
  // While the parent held its own write ends, neither pipe would reach its end and the reads below
  // would wait for ever.
  output.write.reset();
  execError.write.reset();
  int error = 0;
  // A successful execv closes the write end and the read gives 0; a failed one sends errno first.
  result.started = readSome(execError.read.get(), &error, sizeof error, token) == 0;
  char block[4096];
  for (;;) {
    ssize_t n = readSome(output.read.get(), block, sizeof block, token);
    if (n <= 0) break;
    // With a limit of 100 and 60 bytes held, a full block adds 40; later blocks are read and
    // dropped. The head never exceeds the limit, so this cannot wrap.
    std::size_t room = headLimit - result.head.size();
    result.head.append(block, static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room);
  }
  child.wait(token);
  return result;
}
