// The stage programs of one job, wired as cupsd wires a job's filters: each
// program's standard output feeds the next one's standard input, all write
// their messages into one status pipe, and all get the back channel on
// descriptor 3 and the side channel on descriptor 4. The last program's
// standard output is the printer data.
#pragma once

#include <string>
#include <vector>

#include "stage_process.h"
#include "unique_fd.h"

struct ChainSpec {
  std::vector<std::string> programs;  // paths, in chain order
  int documentFd = -1;                // the first program's standard input; -1: /dev/null
  std::vector<std::string> args;      // the CUPS filter arguments: queue, job id, user, title, copies, options
  std::vector<std::string> env;       // the programs' whole environment
};

class StageChain {
 public:
  // Starts every program; false, with the reason, when one cannot be started
  // (those already started are then ended).
  bool start(const ChainSpec& spec, std::string& why);

  int printerData() const { return printerData_.get(); }
  int statusLines() const { return statusLines_.get(); }
  int backChannel() const { return backChannel_.get(); }
  int sideChannel() const { return sideChannel_.get(); }

  // Sends sig to every stage still running (to its process group).
  void signalAll(int sig);
  // Reaps the stages that have ended; true when all have.
  bool allEnded();
  // Every stage ended with exit status 0.
  bool allSucceeded() const;
  // "ripstage: exit status 0, ..." for the log.
  std::string endSummary() const;

 private:
  std::vector<std::string> names_;
  std::vector<StageProcess> stages_;
  UniqueFd printerData_, statusLines_, backChannel_, sideChannel_;
};
