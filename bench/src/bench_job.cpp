// B3: one whole job through the one-job harness (ripstage | codestage |
// sendstage and a CUPS backend) to the printer simulator answering at once,
// with a timeline of what the printer receives, the status lines and the
// plane files, stamped every millisecond.
//
// Usage: bench_job DOC usb|socket
//   PPD names the queue's PPD; VORN_BUILD_DIR the driver build tree. Prints one
//   line of key=value (seconds from the start of the job); BENCH_TIMELINE=FILE
//   writes the stamped timeline too.
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Stamp {
  double at;
  std::string what;
};

// Stamps every new transcript line, status line and plane file.
class Timeline {
 public:
  Timeline(const PrinterSimulator& printer, const JobHarness& job, std::string workspace, std::string jobId,
           double start)
      : printer_(printer), job_(job), workspace_(std::move(workspace)), jobId_(std::move(jobId)), start_(start) {
    thread_ = std::thread([this] {
      while (running_) {
        poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      poll();
    });
  }
  ~Timeline() { stop(); }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  const std::vector<Stamp>& stamps() const { return stamps_; }

  // First stamp whose text begins with prefix (and is at or after from); -1 when none.
  double first(const std::string& prefix, double from = 0) const {
    for (const Stamp& s : stamps_) {
      if (s.at >= from && s.what.compare(0, prefix.size(), prefix) == 0) return s.at;
    }
    return -1;
  }
  double last(const std::string& prefix) const {
    double at = -1;
    for (const Stamp& s : stamps_) {
      if (s.what.compare(0, prefix.size(), prefix) == 0) at = s.at;
    }
    return at;
  }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const Stamp& s : stamps_) n += s.what.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

 private:
  void poll() {
    const double at = now() - start_;
    const std::vector<std::string> printed = printer_.transcriptLines();
    for (std::size_t i = transcriptSeen_; i < printed.size(); ++i) stamps_.push_back({at, "printer " + printed[i]});
    transcriptSeen_ = std::max(transcriptSeen_, printed.size());
    const std::vector<std::string> status = job_.stderrLines();
    for (std::size_t i = statusSeen_; i < status.size(); ++i) stamps_.push_back({at, "status " + status[i]});
    statusSeen_ = std::max(statusSeen_, status.size());
    for (;;) {
      const std::string plane = workspace_ + jobId_ + "-outredelsejbg" + std::to_string(planesSeen_ + 1) + ".jbg";
      struct stat st {};
      if (stat(plane.c_str(), &st) != 0) break;
      ++planesSeen_;
      stamps_.push_back({at, "plane " + std::to_string(planesSeen_)});
    }
  }

  const PrinterSimulator& printer_;
  const JobHarness& job_;
  std::string workspace_, jobId_;
  double start_;
  std::size_t transcriptSeen_ = 0, statusSeen_ = 0;
  int planesSeen_ = 0;
  std::vector<Stamp> stamps_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// Removes the job channel of the job id if it is still there (a job killed at
// the deadline leaves it behind).
void removeChannel(int key) {
  const int sem = semget(key, 0, 0);
  if (sem >= 0) semctl(sem, 0, IPC_RMID);
  const int shm = shmget(key, 0, 0);
  if (shm >= 0) shmctl(shm, IPC_RMID, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DOC usb|socket\n", argv[0]);
    return 2;
  }
  const std::string doc = argv[1];
  const bool usb = std::string(argv[2]) == "usb";
  try {
    TestInstall install;
    install.installCancelProgram();
    PrinterSimulator printer;
    JobSpec spec;
    // codestage is started through a stand-in that waits for ripstage's stage
    // markers, unless BENCH_UNGATED is set (then all three start at once, as
    // cupsd starts them).
    const char* gate = std::getenv("BENCH_CODESTAGE_GATE");
    const bool gated = std::getenv("BENCH_UNGATED") == nullptr && gate != nullptr;
    spec.filters = {programPath("ripstage"), gated ? std::string(gate) : programPath("codestage"),
                    programPath("sendstage")};
    if (gated) spec.env.push_back("BENCH_CODESTAGE=" + programPath("codestage"));
    spec.document = doc;
    spec.connection = usb ? ConnectionKind::Usb : ConnectionKind::Socket;
    spec.printer = &printer;
    spec.install = &install;
    spec.ppd = std::getenv("PPD") ? std::getenv("PPD") : "";
    spec.jobId = std::to_string(600000 + getpid() % 100000);
    spec.title = "bench job";

    JobHarness job;
    const double start = now();
    job.start(spec);
    Timeline timeline(printer, job, install.workspace(), spec.jobId, start);
    const char* limit = std::getenv("BENCH_JOB_TIMEOUT");
    const JobResult result = job.wait(limit ? std::atof(limit) : 180);
    const double total = now() - start;
    timeline.stop();
    removeChannel(std::atoi(spec.jobId.c_str()));

    const double firstPlane = timeline.first("plane 1");
    const double lock = timeline.first("printer > LockPrinter?");
    const double startOfJob = timeline.first("printer > Event=StartOfJob;");
    const double firstRaster = timeline.first("printer > RasterObject.Data#");
    const double endOfJob = timeline.first("printer > Event=EndOfJob;");
    const double unlock = timeline.last("printer > UnlockPrinter?");
    const double lastPlane = timeline.last("plane ");
    const int commands = timeline.count("printer > ");
    const int packages = timeline.count("printer > RasterObject.Data#");
    const int pages = timeline.count("printer > Event=EndOfPage;");
    std::printf(
        "kind=%s doc=%s pages=%d total=%.3f lock=%.3f start_of_job=%.3f first_plane=%.3f first_raster=%.3f "
        "first_raster_after_plane=%.3f last_plane=%.3f end_of_job=%.3f end_after_last_plane=%.3f "
        "last_unlock=%.3f after_end_of_job=%.3f commands=%d packages=%d gated=%d timed_out=%d\n",
        usb ? "usb" : "socket", doc.c_str(), pages, total, lock, startOfJob, firstPlane, firstRaster,
        firstRaster - firstPlane, lastPlane, endOfJob, endOfJob - lastPlane, unlock, total - endOfJob, commands,
        packages, gated ? 1 : 0, result.timedOut ? 1 : 0);
    if (const char* file = std::getenv("BENCH_TIMELINE")) {
      std::ofstream out(file, std::ios::app);
      out << "# " << (usb ? "usb " : "socket ") << doc << "\n";
      for (const Stamp& s : timeline.stamps()) out << std::fixed << s.at << " " << s.what << "\n";
    }
    return result.timedOut ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_job: %s\n", e.what());
    return 1;
  }
}
