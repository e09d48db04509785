// JobHarness: one print job wired as cupsd wires it.
//
// cupsd starts every filter and the backend in a process group of its own;
// chains the filters' standard output to the next one's standard input and
// the last one's to the backend; gives all of them one status pipe as standard
// error; passes the back channel as a pipe (filters read fd 3, the backend
// writes its fd 3) and the side channel as a socket pair on fd 4, both
// non-blocking.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "harness.h"

namespace {

constexpr const char* kSocketBackend = "/usr/lib/cups/backend/socket";
constexpr const char* kUsbUri = "usb://VORN/KR730DN?serial=SIM";
// Upper limit, stretched like the other limits, on how long wait() lets the status pipe stay open
// once the filters and the backend have ended.
constexpr double kStatusDrainSeconds = 5;

using Clock = std::chrono::steady_clock;

// Adds or replaces "NAME=value" entries by name; a bare "NAME" removes the variable.
void setEnv(std::vector<std::string>& env, const std::string& entry) {
  // Matching includes the '=', so a bare "LANG" removes "LANG=C" but leaves "LANGUAGE=de" alone.
  if (entry.find('=') == std::string::npos) {
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string& existing) { return existing.rfind(entry + "=", 0) == 0; }),
              env.end());
    return;
  }
  // The name keeps its '=' for the same reason: "LANG=C" is looked up as "LANG=". A variable
  // already present is replaced in place, so the list gains no second entry for it.
  const std::string name = entry.substr(0, entry.find('=') + 1);
  for (std::string& existing : env) {
    if (existing.compare(0, name.size(), name) == 0) {
      existing = entry;
      return;
    }
  }
  env.push_back(entry);
}

std::vector<std::string> baseEnvironment(const std::string& tmpDir) {
  return {inheritedPath(), "TMPDIR=" + tmpDir, "LANG=C"};
}

Fd openOrThrow(const std::string& path, int flags) {
  Fd fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (!fd) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  return fd;
}

// The argument order CUPS gives filters and backends: job id, user, title, copies, options.
// argv[0] is the queue name for a filter and the device URI for the backend; start() appends a
// document path for the first filter only.
std::vector<std::string> cupsArguments(const std::string& first, const JobSpec& spec) {
  return {first, spec.jobId, spec.user, spec.title, spec.copies, spec.options};
}

// Checked for every program before any pipe or process is made, so a missing one shows up as an
// exception naming its path.
void requireProgram(const std::string& path) {
  if (::access(path.c_str(), X_OK) != 0) throw std::runtime_error("cannot run " + path + ": " + std::strerror(errno));
}

}  // namespace

// The processes go first, then what is left of their groups, then the reader. The reader thread
// uses this object's members and must be joined before they are destroyed.
JobHarness::~JobHarness() {
  killAll();
  killStragglers();
  stopReader();
}

// Launches from the printer end backwards: the backend, then the filters from last to first, then
// the thread that collects their standard error. The harness drops its own copies of pipe ends
// along the way, because end of file reaches a reader only when the last writer has closed.
void JobHarness::start(const JobSpec& spec) {
  if (spec.filters.empty() || spec.printer == nullptr) {
    throw std::invalid_argument("a job needs at least one filter and a printer");
  }
  // backend_ is checked as well because it is set before filters_: a start() that threw while
  // launching the filters has still used up this object.
  if (!filters_.empty() || backend_.started()) throw std::logic_error("a JobHarness runs one job");
  for (const std::string& filter : spec.filters) requireProgram(filter);
  requireProgram(spec.connection == ConnectionKind::Usb ? programPath("harness_usb_backend") : kSocketBackend);
  tempDir_ = std::make_unique<TempDir>("vorn-job");
  const std::string tmpDir = tempDir_->file("tmp");
  const std::string workDir = spec.workDir.empty() ? tempDir_->file("work") : spec.workDir;
  std::filesystem::create_directories(tmpDir);
  std::filesystem::create_directories(workDir);

  const bool usb = spec.connection == ConnectionKind::Usb;
  const std::string deviceUri = usb ? kUsbUri : spec.printer->socketUri();

  Pipe status = makePipe();
  Pipe back = makePipe(true);
  int sides[2];
  if (::socketpair(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sides) != 0) {
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  }
  Fd filterSide(sides[0]);
  Fd backendSide(sides[1]);
  Fd devNullOut = openOrThrow("/dev/null", O_WRONLY);

  // The backend.
  Pipe print = makePipe();
  ChildSpec backend;
  backend.program = usb ? programPath("harness_usb_backend") : kSocketBackend;
  backend.argv = cupsArguments(deviceUri, spec);
  backend.env = baseEnvironment(tmpDir);
  setEnv(backend.env, "DEVICE_URI=" + deviceUri);
  if (usb) setEnv(backend.env, "HARNESS_PRINTER_PORT=" + std::to_string(spec.printer->port()));
  backend.fds = {{print.read.get(), 0}, {devNullOut.get(), 1}, {status.write.get(), 2},
                 {back.write.get(), 3}, {backendSide.get(), 4}};
  backend.ownProcessGroup = true;
  backend_ = ChildProcess(backend);
  // With the harness's copy closed, the backend is the only reader. If it dies, the last filter
  // gets a broken pipe instead of blocking on a full one.
  print.read.reset();

  // The filters, last first, so each one's output pipe exists before it starts.
  std::vector<std::string> env = baseEnvironment(tmpDir);
  setEnv(env, "PRINTER=" + spec.queue);
  setEnv(env, "DEVICE_URI=" + deviceUri);
  if (!spec.ppd.empty()) setEnv(env, "PPD=" + spec.ppd);
  if (spec.install != nullptr) {
    for (const std::string& entry : spec.install->env()) setEnv(env, entry);
  }
  // Applied last, so the test's own entries win over PRINTER, DEVICE_URI, PPD and the install's
  // variables, and a bare name removes one of them.
  for (const std::string& entry : spec.env) setEnv(env, entry);

  std::vector<ChildProcess> started(spec.filters.size());
  Fd output = std::move(print.write);
  // With two filters, i = 1 gets print's write end as output and a new link as input; i = 0 then
  // writes into that link and reads the document or /dev/null. The test decrements after
  // comparing, so the unsigned index stops cleanly after 0.
  for (std::size_t i = spec.filters.size(); i-- > 0;) {
    Fd input;
    Pipe link;
    if (i == 0) {
      const bool onInput = !spec.document.empty() && !spec.documentAsArgument;
      input = openOrThrow(onInput ? spec.document : "/dev/null", O_RDONLY);
    } else {
      link = makePipe();
      input = std::move(link.read);
    }
    ChildSpec filter;
    filter.program = spec.filters[i];
    filter.argv = cupsArguments(spec.queue, spec);
    if (i == 0 && spec.documentAsArgument && !spec.document.empty()) filter.argv.push_back(spec.document);
    filter.env = env;
    filter.fds = {{input.get(), 0}, {output.get(), 1}, {status.write.get(), 2},
                  {back.read.get(), 3}, {filterSide.get(), 4}};
    filter.ownProcessGroup = true;
    filter.workDir = workDir;
    started[i] = ChildProcess(filter);
    // Passes the link's write end on to the filter before this one. The harness must not keep the
    // end it has just given out, or the next stage would never see its input end.
    output = std::move(link.write);
  }
  filters_ = std::move(started);

  // While the harness held a write end, the reader would never see the end of the status pipe.
  status.write.reset();
  Pipe wake = makePipe();
  wake_ = std::move(wake.write);
  // Ownership of both descriptors moves to the reader thread, which wraps them in Fd again and
  // closes them when it ends.
  const int statusFd = status.read.release();
  const int wakeFd = wake.read.release();
  reader_ = std::thread([this, statusFd, wakeFd] { readStatus(statusFd, wakeFd); });
}

// Body of the reader thread. It ends when every writer of the status pipe has closed, on an error,
// or when stopReader() closes the wake pipe. It then sets readerDone_, which wait() and
// waitForLine() rely on to stop waiting.
void JobHarness::readStatus(int fd, int wakeFd) {
  Fd status(fd);
  Fd wake(wakeFd);
  std::string partial;
  char buffer[4096];
  while (true) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Looked at before the status pipe, so a wake-up ends the thread even while a process keeps
    // writing.
    if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A read may stop in the middle of a line: "ab\ncd" stores "ab" and keeps "cd" for the next
    // read.
    partial.append(buffer, static_cast<std::size_t>(n));
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1)) {
      lines_.push_back(partial.substr(0, end));
    }
    lineAdded_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Keeps a last line that came without a newline.
  if (!partial.empty()) lines_.push_back(partial);
  readerDone_ = true;
  lineAdded_.notify_all();
}

JobResult JobHarness::wait(double timeoutSeconds) {
  JobResult result;
  const Clock::time_point deadline = deadlineAfter(timeoutSeconds);
  bool allEnded = true;
  // One deadline covers all processes. waitUntil() stands before the && so that it is called for
  // each filter, even after an earlier one has run out of time.
  for (ChildProcess& filter : filters_) allEnded = filter.waitUntil(deadline) && allEnded;
  if (backend_.started()) allEnded = backend_.waitUntil(deadline) && allEnded;
  if (!allEnded) {
    result.timedOut = true;
    killAll();
  }
  // Children of the filters may still hold the status pipe: give them a moment, then end them.
  if (reader_.joinable()) {
    std::unique_lock<std::mutex> lock(mutex_);
    lineAdded_.wait_until(lock, deadlineAfter(kStatusDrainSeconds), [this] { return readerDone_; });
  }
  killStragglers();
  // Read only after the kills above, so that processes ended by a timeout are reported too.
  for (const ChildProcess& filter : filters_) result.filters.push_back(filter.result());
  result.backend = backend_.result();
  return result;
}

// Reaches the filters only; the backend gets no signal and sees its input end once the filters are
// gone.
void JobHarness::signalJob(int sig) {
  for (const ChildProcess& filter : filters_) filter.signal(sig);
}

std::vector<pid_t> JobHarness::filterPids() const {
  std::vector<pid_t> pids;
  for (const ChildProcess& filter : filters_) pids.push_back(filter.pid());
  return pids;
}

std::vector<std::string> JobHarness::stderrLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

// Also finds lines that arrived before the call. checked survives the wake-ups, so each line is
// searched once. A match leaves it at that line's index, below lines_.size(); with no match it
// equals the size, so an ended reader or a timeout gives false.
bool JobHarness::waitForLine(const std::string& text, double timeoutSeconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  std::size_t checked = 0;
  return lineAdded_.wait_until(lock, deadlineAfter(timeoutSeconds), [&] {
    for (; checked < lines_.size(); ++checked) {
      if (lines_[checked].find(text) != std::string::npos) return true;
    }
    return readerDone_;
  }) && checked < lines_.size();
}

void JobHarness::killAll() {
  for (ChildProcess& filter : filters_) filter.kill();
  backend_.kill();
}

void JobHarness::killStragglers() {
  // Children of the filters (page converters, Ghostscript, the cancel program)
  // stay in their filter's process group and hold the status pipe open.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A finished reader normally means that no process holds the status pipe any more.
    if (readerDone_) return;
  }
  for (const ChildProcess& filter : filters_) {
    // A negative pid addresses the whole process group, which ownProcessGroup gave each child
    // under its own pid. The test for > 0 matters: a pid of 0 would signal the harness's own
    // group.
    if (filter.pid() > 0) ::kill(-filter.pid(), SIGKILL);
  }
  if (backend_.pid() > 0) ::kill(-backend_.pid(), SIGKILL);
}

void JobHarness::stopReader() {
  if (!reader_.joinable()) return;
  // This must come before join(): the reader could otherwise wait for as long as any process holds
  // the status pipe.
  wake_.reset();  // closing the wake pipe ends the reader
  reader_.join();
}
