// Running the cancel program "ravlen_cancel_job" of the install directory.
//
// The program is started without a shell, with the argument vector: its path,
// the workspace directory, the job id text; only for a job id that is a
// positive decimal number. It is waited for; its result changes nothing.
#pragma once

#include <sys/types.h>

#include <string>

class StopToken;

// A cancel command, run from a stage's main line. The program starts with
// SIGTERM at its default action, so a termination signal meant for it ends it.
class CancelCommand {
 public:
  CancelCommand() = default;
  CancelCommand(const std::string& installDir, const std::string& workspace, const std::string& jobId);
  // The command line as text, for the log.
  const std::string& text() const { return text_; }
  bool valid() const { return valid_; }
  // Runs the program and waits for its end, whatever signal comes meanwhile.
  void run() const;
  // Runs the program and waits for it as a cancellation point of the stage's
  // main line: when the token says stop (a termination signal after those it
  // has answered), the program is killed and reaped and JobStopped is thrown.
  void run(const StopToken& token) const;

 private:
  pid_t start() const;  // the program's process, or -1

  bool valid_ = false;
  std::string program_, workspace_, jobId_, text_;
};

// Builds, logs with the tag ("%s cmd = %s" style left to the caller) and runs the command.
void runCancelProgram(const std::string& installDir, const std::string& workspace, const std::string& jobId);
