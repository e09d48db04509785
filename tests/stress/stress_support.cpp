/*
 * Draws test pages whose bar counts can be read back from the decoded bitmap, and looks after the
 * processes and System V objects of a job. barDocument writes the bands top to bottom and barBands
 * returns their counts in the same order, so a test can compare the two lists directly. The
 * process checks read /proc afresh on each call, and a process may vanish between listing and
 * reading.
 */
#include "stress_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "e2e_fixture.h"
#include "harness.h"

namespace stress {

namespace {

// The bars, in points of an A6 page: 5 points wide with 5 points between them, in
// bands 24 points high and 24 points apart.
constexpr int kBarWidth = 5;
constexpr int kBandHeight = 24;
constexpr int kBandStep = 48;
constexpr int kLeft = 30;
constexpr int kTop = 380;

void drawBand(std::ostringstream& ps, int band, int bars) {
  // PostScript's y axis points up, so a higher band number gives a lower y: band 0 covers 356 to
  // 380, band 1 covers 308 to 332.
  const int y = kTop - band * kBandStep - kBandHeight;
  for (int bar = 0; bar < bars; ++bar)
    ps << kLeft + 2 * kBarWidth * bar << " " << y << " " << kBarWidth << " " << kBandHeight << " rectfill\n";
}

// Black runs of one PBM row (1 = black, most significant bit first).
int blackRuns(const PbmImage& image, unsigned long row) {
  int runs = 0;
  bool inRun = false;
  for (unsigned long x = 0; x < image.width; ++x) {
    const unsigned char byte = image.rows[row * image.bytesPerRow() + x / 8];
    // Pixel 10 is in byte 1, shifted right by 5. Stopping at the width keeps the padding bits of
    // the last byte out of the count.
    const bool black = (byte >> (7 - x % 8)) & 1;
    if (black && !inRun) ++runs;
    inRun = black;
  }
  return runs;
}

int mostFrequent(const std::map<int, int>& counts) {
  // The map must not be empty, since the result is dereferenced. On a tie the smaller run count
  // wins.
  return std::max_element(counts.begin(), counts.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

// A file of /proc; empty when the process has gone meanwhile (a stream would
// throw on the read error).
std::string procFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// The command line of a process, blanks for its separators.
std::string commandLine(const std::string& pid) {
  std::string text = procFile("/proc/" + pid + "/cmdline");
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

}  // namespace

std::string barDocument(const std::vector<int>& marks, int pages) {
  std::ostringstream ps;
  ps << "%!PS-Adobe-3.0\n%%Pages: " << pages << "\n%%EndComments\n";
  for (int page = 1; page <= pages; ++page) {
    ps << "%%Page: " << page << " " << page << "\n0 setgray\n";
    int band = 0;
    for (int mark : marks) drawBand(ps, band++, mark);
    // The page's own band comes last: marks {3, 2} on page 1 read back as 3, 2, 1.
    drawBand(ps, band, page);
    ps << "showpage\n";
  }
  ps << "%%EOF\n";
  return ps.str();
}

std::vector<int> barBands(const std::string& pbmPath) {
  const PbmImage image = PrinterSimulator::readPbm(pbmPath);
  std::vector<int> bands;
  std::map<int, int> band;  // runs per row -> rows
  // The extra pass at row == height counts as a white row, which closes a band that reaches the
  // bottom edge.
  for (unsigned long row = 0; row <= image.height; ++row) {
    const int runs = row < image.height ? blackRuns(image, row) : 0;
    if (runs > 0) {
      ++band[runs];
    } else if (!band.empty()) {
      bands.push_back(mostFrequent(band));
      band.clear();
    }
  }
  return bands;
}

std::uint32_t runSeed() {
  // Set once per process, so every later call returns the same seed.
  static const std::uint32_t seed = [] {
    const char* given = std::getenv("VORN_STRESS_SEED");
    if (given != nullptr && *given != '\0') return static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(now ^ (static_cast<long long>(getpid()) << 16));
  }();
  return seed;
}

std::vector<std::string> processesInGroups(const std::vector<pid_t>& groups) {
  std::vector<std::string> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // The command may itself hold blanks or parentheses, so fields are counted only from the last
    // closing one.
    const std::string stat = procFile("/proc/" + pid + "/stat");
    // After the command in parentheses: state, parent, process group.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    long parent = 0, group = 0;
    if (!(fields >> state >> parent >> group) || state == 'Z') continue;
    if (std::find(groups.begin(), groups.end(), static_cast<pid_t>(group)) == groups.end()) continue;
    found.push_back(pid + " (" + commandLine(pid) + ")");
  }
  closedir(proc);
  return found;
}

int nextJobId() {
  static int counter = 0;
  // Process 4321 gets 1004321001 first. The largest possible value is 1999999999, which still fits
  // an int.
  return 1000000000 + static_cast<int>(getpid() % 1000000) * 1000 + (++counter % 1000);
}

std::vector<std::string> leftoversOf(int jobId, const std::string& workspace) {
  for (int attempt = 1;; ++attempt) {
    try {
      return e2e::leftoversOf(jobId, workspace);
    } catch (const std::exception&) {
      // The fifth failure in a row reaches the caller.
      if (attempt == 5) throw;
    }
  }
}

void removeChannel(int jobId) {
  // Size 0 without IPC_CREAT only looks up an existing object, so nothing is created when the job
  // left none.
  const int sem = semget(jobId, 0, 0);
  if (sem >= 0) semctl(sem, 0, IPC_RMID);
  const int shm = shmget(jobId, 0, 0);
  if (shm >= 0) shmctl(shm, IPC_RMID, nullptr);
}

}  // namespace stress
