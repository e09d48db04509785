/*
 * Creates the pipes and the socket pair of a job, starts the programs on them and keeps the app's
 * ends. The programs' ends are locals of start and close in the app when it returns; copies left
 * open would keep the app from seeing end of file. After start the caller moves data through the
 * four descriptors and polls allEnded before it asks for the outcome.
 */
#include "stage_chain.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd, std::string& why) {
  int fds[2];
  // Close-on-exec keeps a program from inheriting ends meant for others; a stray write end would
  // hold back a reader's end of file.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  readEnd = UniqueFd(fds[0]);
  writeEnd = UniqueFd(fds[1]);
  return true;
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool StageChain::start(const ChainSpec& spec, std::string& why) {
  UniqueFd statusWrite, backRead, nullInput;
  if (!makePipe(statusLines_, statusWrite, why) || !makePipe(backRead, backChannel_, why)) return false;
  int pair[2];
  if (socketpair(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    why = std::string("socketpair: ") + std::strerror(errno);
    return false;
  }
  sideChannel_ = UniqueFd(pair[0]);
  UniqueFd stagesSide(pair[1]);
  nullInput = UniqueFd(open("/dev/null", O_RDONLY | O_CLOEXEC));

  UniqueFd input;  // the previous program's output
  for (std::size_t i = 0; i < spec.programs.size(); ++i) {
    UniqueFd outputRead, outputWrite;
    if (!makePipe(outputRead, outputWrite, why)) return false;
    const int stdinFd = i == 0 ? (spec.documentFd >= 0 ? spec.documentFd : nullInput.get()) : input.get();

    StageProcessSpec child;
    child.program = spec.programs[i];
    child.argv = spec.args;  // argv[0] is the queue name, as cupsd passes it
    child.env = spec.env;
    // Output is the program's own pipe; descriptors 2, 3 and 4 are the same for the whole chain.
    child.fds = {{stdinFd, 0}, {outputWrite.get(), 1}, {statusWrite.get(), 2}, {backRead.get(), 3},
                 {stagesSide.get(), 4}};
    stages_.emplace_back(child);
    names_.push_back(baseName(spec.programs[i]));
    if (!stages_.back().started()) {
      why = stages_.back().why();
      stages_.clear();
      return false;
    }
    // The move drops the app's copy of the previous read end, so a program whose reader has died
    // gets a broken pipe instead of blocking.
    input = std::move(outputRead);
  }
  printerData_ = std::move(input);
  return true;
}

void StageChain::signalAll(int sig) {
  for (StageProcess& stage : stages_) {
    // poll() comes first because the process id of a reaped stage may already belong to another
    // process.
    if (!stage.poll()) stage.signal(sig);
  }
}

bool StageChain::allEnded() {
  bool all = true;
  // poll() stands left of && so that it runs for each stage; the other way round, one still
  // running would keep later ones from being reaped.
  for (StageProcess& stage : stages_) all = stage.poll() && all;
  return all;
}

// Also true for a chain without stages.
bool StageChain::allSucceeded() const {
  for (const StageProcess& stage : stages_) {
    if (!stage.succeeded()) return false;
  }
  return true;
}

std::string StageChain::endSummary() const {
  std::string text;
  for (std::size_t i = 0; i < stages_.size(); ++i) {
    if (!text.empty()) text += ", ";
    text += names_[i] + ": " + stages_[i].endText();
  }
  return text;
}
