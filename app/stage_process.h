// A stage program started by the app, owned like a file: a child that is
// still running when its owner lets go is killed and reaped.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct StageProcessSpec {
  std::string program;                   // path executed
  std::vector<std::string> argv;         // argv[0] included
  std::vector<std::string> env;          // the whole environment, "NAME=value"
  std::vector<std::pair<int, int>> fds;  // (descriptor here, descriptor number in the child)
};

class StageProcess {
 public:
  StageProcess() = default;
  // Starts the program as the leader of a process group of its own (so that
  // a signal reaches its children too, as cupsd signals a filter). False
  // construction result: started() is false and why() says why.
  explicit StageProcess(const StageProcessSpec& spec);
  ~StageProcess();
  StageProcess(StageProcess&& other) noexcept;
  StageProcess& operator=(StageProcess&& other) noexcept;
  StageProcess(const StageProcess&) = delete;
  StageProcess& operator=(const StageProcess&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& why() const { return why_; }
  pid_t pid() const { return pid_; }
  // Reaps the child if it has ended; true once it has.
  bool poll();
  bool ended() const { return ended_; }
  // Sends sig to the child's process group while the child runs.
  void signal(int sig) const;
  // How it ended: exited with status 0.
  bool succeeded() const { return ended_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }
  // "exit status N" or "signal N".
  std::string endText() const;

 private:
  void killAndReap();
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string why_;
};
