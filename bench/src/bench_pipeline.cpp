// B2/B4/B5: one job, timed from its start, with the resident memory of every
// process of it sampled every 10 ms (page file 1 looked at every 2 ms).
//
//   bench_pipeline driver BUILD_DIR DOC PAGE_BYTES
//     ripstage and codestage of BUILD_DIR on DOC (on ripstage's standard input),
//     with this program taking every announced plane file in page order from the
//     job channel as sendstage would, and removing it. Own job id, own install
//     directory (VORNLASER_INSTALL_DIR), channel removed at the end. PPD must
//     name the queue's PPD.
//   bench_pipeline gs DOC PAGE_BYTES GS_ARGS...
//     Ghostscript alone: gs -sDEVICE=ppmraw -sOutputFile=DIR/page%03d.ppm GS_ARGS DOC.
//   bench_pipeline cmd OUT -- COMMAND...
//     any command, standard output into OUT (the peers' printer stream).
//
// Prints one line of key=value: total (s), first_page (page file 1 reached
// PAGE_BYTES), first_plane, last_plane, pages, and peak resident memory (MB)
// of each stage, of Ghostscript, of the page children together and of all.
//
// The programs measured run on the processors this program is started on
// (taskset -c 0,1 bench_pipeline ... measures them on 2 processors). Where
// that leaves processors free, this program itself (its look at page file 1,
// its reads of /proc, its reading of the job channel) moves to those, so that
// it takes no processor time from what it measures: its reads of /proc cost
// more for a driver run (ripstage, two Ghostscripts, codestage and its
// children) than for Ghostscript alone.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "install_paths.h"
#include "job_channel.h"
#include "workspace.h"

namespace {

constexpr const char* TAG = "DEBUG:[bench]";

// The text of a file under /proc/PID/, empty when the process is gone. Read
// with read(2): a process that ends during the read makes the read fail with
// ESRCH, which a stream buffer turns into an exception (the sampler thread
// would end the program with it).
std::string procText(pid_t pid, const std::string& name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> kids;
  std::istringstream in(procText(pid, "task/" + std::to_string(pid) + "/children"));
  pid_t kid;
  while (in >> kid) kids.push_back(kid);
  return kids;
}

long rssKiB(pid_t pid) {
  std::istringstream in(procText(pid, "statm"));
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The command line of a process, arguments joined by blanks.
std::string commandLine(pid_t pid) {
  std::string text = procText(pid, "cmdline");
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

long treeKiB(pid_t pid) {
  long sum = rssKiB(pid);
  for (pid_t kid : childrenOf(pid)) sum += treeKiB(kid);
  return sum;
}

// Peak memory of the job's processes, and the moment page file 1 is whole.
class Sampler {
 public:
  Sampler(std::string firstPage, long long pageBytes, double start)
      : firstPage_(std::move(firstPage)), pageBytes_(pageBytes), start_(start) {}
  ~Sampler() { stop(); }

  void watch(pid_t ripstage, pid_t codestage) {
    ripstage_ = ripstage;
    codestage_ = codestage;
    thread_ = std::thread([this] { loop(); });
  }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

  // Removes each page file once the next one has begun, as codestage removes
  // every page file it has converted (Ghostscript alone then writes to a file
  // system in the same state as in a driver run).
  void removeCompleted(std::string directory) { removeIn_ = std::move(directory); }

  double firstPage = -1;
  // When ripstage's page count run and its rendering run were first and last
  // seen (-1: never).
  double countSeen = -1, countGone = -1, renderSeen = -1;
  long ripKiB = 0, gsKiB = 0, codeKiB = 0, childrenKiB = 0, allKiB = 0, maxChildren = 0;

 private:
  // Page file 1 and the removals are looked at every 2 ms; the processes'
  // memory and command lines every 10 ms: reading /proc for every process of
  // a driver run every 2 ms cost 7 % of a processor, far more than the one
  // process of Ghostscript alone, and showed in the driver's times on 2 cores.
  void loop() {
    for (int tick = 0; running_; ++tick) {
      stampAndRemove();
      if (tick % 5 == 0) sampleProcesses();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::string pageName(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "page%03d.ppm", n);
    return removeIn_ + name;
  }
  void stampAndRemove() {
    if (firstPage < 0 && !firstPage_.empty()) {
      struct stat st {};
      if (stat(firstPage_.c_str(), &st) == 0 && st.st_size >= pageBytes_) firstPage = wallNow() - start_;
    }
    while (!removeIn_.empty() && access(pageName(nextRemoval_ + 1).c_str(), F_OK) == 0) {
      unlink(pageName(nextRemoval_).c_str());
      ++nextRemoval_;
    }
  }
  void sampleProcesses() {
    long all = 0;
    if (ripstage_ > 0) {
      const long rip = rssKiB(ripstage_);
      long gs = 0;
      bool counting = false;
      for (pid_t kid : childrenOf(ripstage_)) {
        gs += treeKiB(kid);
        const std::string what = commandLine(kid);
        const double at = wallNow() - start_;
        if (what.find("pdfpagecount") != std::string::npos) {
          counting = true;
          if (countSeen < 0) countSeen = at;
        }
        if (what.find("-sDEVICE=ppmraw") != std::string::npos && renderSeen < 0) renderSeen = at;
      }
      if (!counting && countSeen >= 0 && countGone < 0) countGone = wallNow() - start_;
      ripKiB = std::max(ripKiB, rip);
      gsKiB = std::max(gsKiB, gs);
      all += rip + gs;
    }
    if (codestage_ > 0) {
      const long code = rssKiB(codestage_);
      long kids = 0;
      const std::vector<pid_t> pageChildren = childrenOf(codestage_);
      for (pid_t kid : pageChildren) kids += rssKiB(kid);
      codeKiB = std::max(codeKiB, code);
      childrenKiB = std::max(childrenKiB, kids);
      maxChildren = std::max(maxChildren, static_cast<long>(pageChildren.size()));
      all += code + kids;
    }
    allKiB = std::max(allKiB, all);
  }

  std::string firstPage_;
  long long pageBytes_;
  double start_;
  pid_t ripstage_ = 0, codestage_ = 0;
  std::string removeIn_;
  int nextRemoval_ = 1;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

double mb(long kib) { return static_cast<double>(kib) / 1024.0; }

// The processors the measured programs run on; empty: those of this program.
cpu_set_t measuredCpus;
bool measuredElsewhere = false;

// Keeps the processors this program was started on for the programs it
// measures, and moves this program to the other ones, if there are any.
void stepAsideFromMeasuredCpus() {
  if (sched_getaffinity(0, sizeof measuredCpus, &measuredCpus) != 0) return;
  cpu_set_t rest;
  CPU_ZERO(&rest);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  for (long cpu = 0; cpu < online && cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &measuredCpus)) CPU_SET(cpu, &rest);
  }
  if (CPU_COUNT(&rest) == 0) return;
  measuredElsewhere = sched_setaffinity(0, sizeof rest, &rest) == 0;
}

// Runs program with args (args[0] is what the program sees as its name: the
// queue name for a CUPS filter).
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::string& in, const std::string& out,
            const std::string& err) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid > 0) return pid;
  auto redirect = [](const std::string& path, int fd, int flags) {
    int f = open(path.c_str(), flags, 0600);
    if (f < 0) _exit(127);
    dup2(f, fd);
    close(f);
  };
  setpgid(0, 0);  // its own group, so that a failed run can end all of it
  if (measuredElsewhere && sched_setaffinity(0, sizeof measuredCpus, &measuredCpus) != 0) _exit(127);
  redirect(in, STDIN_FILENO, O_RDONLY);
  redirect(out, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
  redirect(err, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(program.c_str(), argv.data());
  _exit(127);
}

// What a reaped process and the descendants it reaped used: its largest
// resident set and the processor time of all of them.
struct Reaped {
  long maxRssKiB = 0;
  double cpu = 0;
};

double secondsOf(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

Reaped reap(pid_t pid) {
  struct rusage usage {};
  int status = 0;
  wait4(pid, &status, 0, &usage);
  return {usage.ru_maxrss, secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime)};
}

// This program's own processor time (the sampler's looks and reads of /proc).
double ownCpu() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

// Ends and reaps a process group this program started and has not reaped.
class GroupGuard {
 public:
  GroupGuard(pid_t pid, bool& done) : pid_(pid), done_(done) {}
  ~GroupGuard() {
    if (done_) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  GroupGuard(const GroupGuard&) = delete;
  GroupGuard& operator=(const GroupGuard&) = delete;

 private:
  pid_t pid_;
  bool& done_;
};

bool exited(pid_t pid, bool& done) {
  if (!done && waitpid(pid, nullptr, WNOHANG) == pid) done = true;
  return done;
}

// The ripstage settings line "...gopt=-gWxH" style values, for Ghostscript alone.
std::string logValue(const std::string& log, const std::string& key) {
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t at = line.find(key);
    if (at != std::string::npos) return line.substr(at + key.size());
  }
  return "";
}

// Standard error sent to a file for a scope, and back when it ends (also
// when it ends by an exception, whose message must reach the caller).
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) : saved_(dup(STDERR_FILENO)) {
    int f = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(f, STDERR_FILENO);
    close(f);
  }
  ~StderrToFile() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

 private:
  int saved_;
};

// The ERROR lines and the last lines of a stage's log, for a failed run.
void showStageLog(const std::string& log, const char* stage) {
  std::ifstream in(log);
  std::vector<std::string> tail;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ERROR:", 0) == 0) std::fprintf(stderr, "%s: %s\n", stage, line.c_str());
    tail.push_back(line);
    if (tail.size() > 5) tail.erase(tail.begin());
  }
  for (const std::string& last : tail) std::fprintf(stderr, "%s (last lines): %s\n", stage, last.c_str());
}

// A failed run shows why: the exception's message and what the stages logged,
// before the install directory with their logs is removed.
struct FailureReport {
  std::string install;
  bool ok = false;
  ~FailureReport() {
    if (ok) return;
    showStageLog(install + "ripstage.err", "ripstage");
    showStageLog(install + "codestage.err", "codestage");
    showStageLog(install + "consumer.err", "consumer");
  }
};

int runDriver(const std::string& build, const std::string& doc, long long pageBytes) {
  TempDir install("/var/tmp/vorn-bench-install-");
  setenv("VORNLASER_INSTALL_DIR", install.path().c_str(), 1);
  setenv("TMPDIR", install.path().c_str(), 1);
  setenv("DEVICE_URI", "usb://Bench/Printer", 1);
  unsetenv("GHOSTSCRIPT");
  const std::string jobId = std::to_string(700000 + getpid() % 100000);
  const int jobNumber = std::atoi(jobId.c_str());
  const std::string workspace = workspaceDir();
  // The CUPS filter arguments: queue, job id, user, title, copies, options.
  const std::vector<std::string> args = {"bench", jobId, "bench", "bench-doc", "1", ""};
  auto program = [&](const std::string& stage) { return build + "/" + stage + "/" + stage; };

  const double start = wallNow();
  Sampler sampler(pageFilePath(workspace, jobId, 1), pageBytes, start);
  const pid_t rip = spawn(program("ripstage"), args, doc, install.path() + "ripstage.out", install.path() + "ripstage.err");
  // codestage ends at once when it finds neither page file 1 nor the ripstage
  // marker, so it is started once ripstage has made its markers.
  const std::string marker = markerPath(workspace, jobId, "ripstage");
  for (int i = 0; i < 10000 && access(marker.c_str(), F_OK) != 0; ++i) usleep(500);
  const double codestageStart = wallNow() - start;
  const pid_t code = spawn(program("codestage"), args, "/dev/null", install.path() + "codestage.out",
                           install.path() + "codestage.err");
  sampler.watch(rip, code);
  bool ripDone = false, codeDone = false;
  GroupGuard ripGuard(rip, ripDone), codeGuard(code, codeDone);
  FailureReport report{install.path()};

  // The job channel operations write their diagnostics to standard error.
  std::optional<StderrToFile> consumerLog(std::in_place, install.path() + "consumer.err");
  // Take the job channel as sendstage does: copies, page count, then every
  // plane file in page order.
  JobChannel channel;
  while (channel.initreceiver_jid(TAG, jobNumber) != 1) {
    if (exited(rip, ripDone)) throw std::runtime_error("ripstage ended without a job channel");
    usleep(1000);
  }
  std::optional<std::string> text = channel.consume(KIND_COPIES, TAG, 10000);
  text = channel.consume(KIND_PAGES, TAG, 10000);
  const int pages = text ? std::atoi(text->c_str()) : 0;
  double firstPlane = -1, lastPlane = -1;
  int taken = 0;
  for (int n = 1; n <= pages; ++n) {
    const std::string plane = blackPlanePath(workspace, jobId, n);
    const std::string name = channelFileName(plane);
    for (;;) {
      text = channel.consume_jid(KIND_FILE, name.c_str(), TAG, 1000);
      if (text && name == *text) break;
      if (access(plane.c_str(), F_OK) == 0) continue;
      if (exited(code, codeDone)) break;
    }
    if (access(plane.c_str(), F_OK) != 0) break;
    lastPlane = wallNow() - start;
    if (firstPlane < 0) firstPlane = lastPlane;
    unlink(plane.c_str());
    ++taken;
  }
  sampler.stop();
  const Reaped ripTree = ripDone ? Reaped{} : reap(rip);
  ripDone = true;
  const Reaped codeTree = codeDone ? Reaped{} : reap(code);
  codeDone = true;
  const double total = wallNow() - start;
  channel.remove();
  consumerLog.reset();
  report.ok = taken == pages && pages > 0;
  if (std::getenv("BENCH_KEEP_LOGS")) {
    std::system(("cp " + install.path() + "*.err " + std::getenv("BENCH_KEEP_LOGS")).c_str());
  }

  std::printf(
      "mode=driver doc=%s pages=%d taken=%d first_page=%.3f first_plane=%.3f last_plane=%.3f total=%.3f "
      "first_plane_after_page=%.3f page_count_start=%.3f page_count_end=%.3f render_start=%.3f rss_ripstage=%.1f rss_gs=%.1f rss_codestage=%.1f rss_children=%.1f "
      "max_children=%ld codestage_start=%.3f rss_all=%.1f maxrss_ripstage_tree=%.1f maxrss_codestage_tree=%.1f "
      "cpu_ripstage_tree=%.3f cpu_codestage_tree=%.3f cpu_bench=%.3f gsargs=%s %s\n",
      doc.c_str(), pages, taken, sampler.firstPage, firstPlane, lastPlane, total, firstPlane - sampler.firstPage,
      sampler.countSeen, sampler.countGone, sampler.renderSeen,
      mb(sampler.ripKiB), mb(sampler.gsKiB), mb(sampler.codeKiB), mb(sampler.childrenKiB), sampler.maxChildren, codestageStart,
      mb(sampler.allKiB), mb(ripTree.maxRssKiB), mb(codeTree.maxRssKiB), ripTree.cpu, codeTree.cpu, ownCpu(), logValue(install.path() + "ripstage.err", "gopt=").c_str(),
      logValue(install.path() + "ripstage.err", "ropt=").c_str());
  return taken == pages && pages > 0 ? 0 : 1;
}

int runGhostscript(const std::string& doc, long long pageBytes, const std::vector<std::string>& extra) {
  const bool keep = std::getenv("BENCH_GS_KEEP_PAGES") != nullptr;
  TempDir out("/var/tmp/vorn-bench-gs-");
  std::vector<std::string> args = {"gs", "-sDEVICE=ppmraw", "-sOutputFile=" + out.path() + "page%03d.ppm"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(doc);
  const double start = wallNow();
  Sampler sampler(out.path() + "page001.ppm", pageBytes, start);
  if (!keep) sampler.removeCompleted(out.path());
  const pid_t gs = spawn("gs", args, "/dev/null", "/dev/null", out.path() + "gs.err");
  sampler.watch(gs, 0);
  const Reaped gsTree = reap(gs);
  const double total = wallNow() - start;
  sampler.stop();
  std::printf("mode=gs%s doc=%s first_page=%.3f total=%.3f rss_gs=%.1f cpu_gs=%.3f cpu_bench=%.3f\n", keep ? "-keep" : "",
              doc.c_str(), sampler.firstPage, total, mb(sampler.ripKiB), gsTree.cpu, ownCpu());
  return 0;
}

int runCommand(const std::string& outFile, const std::vector<std::string>& command) {
  const double start = wallNow();
  Sampler sampler("", 0, start);
  const pid_t pid = spawn(command[0], command, "/dev/null", outFile, outFile + ".err");
  sampler.watch(pid, 0);
  reap(pid);
  const double total = wallNow() - start;
  sampler.stop();
  struct stat st {};
  stat(outFile.c_str(), &st);
  std::printf("mode=cmd cmd=%s total=%.3f bytes=%lld rss_tree=%.1f\n", command[0].c_str(), total,
              static_cast<long long>(st.st_size), mb(sampler.allKiB));
  return st.st_size > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  stepAsideFromMeasuredCpus();
  try {
    if (mode == "driver" && argc == 5) return runDriver(argv[2], argv[3], std::atoll(argv[4]));
    if (mode == "gs" && argc >= 4) {
      return runGhostscript(argv[2], std::atoll(argv[3]), std::vector<std::string>(argv + 4, argv + argc));
    }
    if (mode == "cmd" && argc >= 5 && std::strcmp(argv[3], "--") == 0) {
      return runCommand(argv[2], std::vector<std::string>(argv + 4, argv + argc));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_pipeline: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: %s driver BUILD_DIR DOC PAGE_BYTES | gs DOC PAGE_BYTES GS_ARGS... | cmd OUT -- COMMAND...\n",
               argv[0]);
  return 2;
}
