// B1: the conversion of one page file by codestage's page child (read,
// screen, watermark, code) against JBIG-KIT coding alone of the same bitmap.
//
// Usage: bench_convert PAGE.ppm RUNS [both|conv|floor]
//   PPD names the queue's PPD (its defaults choose the screen). Every run forks
//   a child that converts a hard link of PAGE.ppm exactly as a page child
//   does, and a child that codes the already screened bitmap with the same
//   encoder settings; the two alternate which goes first. Prints one row per
//   run and the medians.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "bench_util.h"
#include "codestage_job.h"
#include "install_paths.h"
#include "jbig_output.h"
#include "job_options.h"
#include "page_conversion.h"
#include "page_file.h"
#include "threshold_tables.h"
#include "workspace.h"

namespace {

struct ChildTimes {
  double wall = 0;  // inside the child, around the measured work
  double cpu = 0;
};

struct Sample {
  ChildTimes inside;
  double forkToReap = 0;
  double cpuTotal = 0;  // user + system of the whole child
  long maxRssKiB = 0;
};

void quietStderr() {
  int fd = open("/dev/null", O_WRONLY);
  if (fd >= 0) {
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
}

// Forks, runs work in the child (which reports its own times through a pipe)
// and reaps it.
template <typename Work>
Sample measureChild(Work work) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  Sample sample;
  const double start = wallNow();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    close(fds[0]);
    quietStderr();
    ChildTimes times = work();
    ssize_t written = write(fds[1], &times, sizeof times);
    _exit(written == static_cast<ssize_t>(sizeof times) ? 0 : 1);
  }
  close(fds[1]);
  struct rusage usage {};
  int status = 0;
  wait4(pid, &status, 0, &usage);
  sample.forkToReap = wallNow() - start;
  if (read(fds[0], &sample.inside, sizeof sample.inside) != static_cast<ssize_t>(sizeof sample.inside)) {
    throw std::runtime_error("child gave no times");
  }
  close(fds[0]);
  sample.cpuTotal = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  sample.maxRssKiB = usage.ru_maxrss;
  return sample;
}

std::vector<unsigned char> readWhole(const std::string& path) {
  std::vector<unsigned char> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  unsigned char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

// Reads the file once so that it is in the page cache, as a page file is when
// Ghostscript has just written it.
void warmCache(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return;
  static unsigned char chunk[1 << 20];
  while (std::fread(chunk, 1, sizeof chunk, file) > 0) {
  }
  std::fclose(file);
}

void writeWhole(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct FileSink {
  std::FILE* file;
};

void sinkOut(unsigned char* data, std::size_t length, void* sink) {
  std::fwrite(data, 1, length, static_cast<FileSink*>(sink)->file);
}

// JBIG-KIT alone: the encoder settings of the plane files, into a file.
void codeAlone(MonoBitmap& bitmap, const std::string& path) {
  FileSink sink{std::fopen(path.c_str(), "wb")};
  if (!sink.file) return;
  unsigned char* planes[1] = {bitmap.data.data()};
  jbg_enc_state state;
  jbg_enc_init(&state, static_cast<unsigned long>(bitmap.width), static_cast<unsigned long>(bitmap.height), 1,
               planes, sinkOut, &sink);
  jbg_enc_layers(&state, 0);
  jbg_enc_options(&state, JBG_ILEAVE | JBG_SMID, JBG_TPDON | JBG_TPBON | JBG_DPON,
                  stripeLines(static_cast<unsigned long>(bitmap.height)), 8, 0);
  jbg_enc_out(&state);
  jbg_enc_free(&state);
  std::fclose(sink.file);
}

std::string dirOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

void printSample(const char* what, int run, const Sample& s) {
  std::printf("%-5s run=%d wall=%.4f cpu=%.4f fork_to_reap=%.4f cpu_total=%.4f maxrss_mb=%.1f\n", what, run,
              s.inside.wall, s.inside.cpu, s.forkToReap, s.cpuTotal, static_cast<double>(s.maxRssKiB) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PAGE.ppm RUNS\n", argv[0]);
    return 2;
  }
  // The page bitmap that this process screens and frees below would raise
  // malloc's dynamic mmap threshold, and every child would then take its own
  // page bitmap from the inherited heap: copy-on-write faults that a page
  // child of codestage, forked from a process that never held a page, does
  // not pay. Keep the threshold where a fresh process has it.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  const std::string master = argv[1];
  const int runs = std::atoi(argv[2]);
  const std::string mode = argc > 3 ? argv[3] : "both";  // conv or floor alone: for profiling
  TempDir install(dirOf(master) + "/b1-install-");  // same file system: page files are hard links
  setenv("VORNLASER_INSTALL_DIR", install.path().c_str(), 1);
  const std::string workspace = workspaceDir();
  checkTmpfile(workspace.c_str());

  CodestageJob job(std::to_string(800000 + getpid() % 100000));
  {
    const int saved = dup(STDERR_FILENO);
    quietStderr();
    const bool ok = readJobOptions(job, "");
    dup2(saved, STDERR_FILENO);
    close(saved);
    if (!ok) throw std::runtime_error("job options");
  }
  prepareThresholdTable(job);
  warmCache(master);

  // The bitmap the floor codes: the page child's own screening of the page.
  const std::string bitmapPath = workspace + "bitmap.raw";
  int width = 0, height = 0;
  {
    const int saved = dup(STDERR_FILENO);
    quietStderr();
    MonoBitmap bitmap;
    const bool screened = screenPageFile(job, master, bitmap);
    dup2(saved, STDERR_FILENO);
    close(saved);
    if (!screened) throw std::runtime_error("cannot screen " + master);
    width = bitmap.width;
    height = bitmap.height;
    writeWhole(bitmapPath, bitmap.data);
  }  // freed before the first child is forked
  std::printf("page %s %dx%d gammaSelect=%d runs=%d\n", master.c_str(), width, height, job.gammaSelect, runs);

  const std::string pagePath = pageFilePath(workspace, job.JobIdChar, 1);
  const std::string planePath = blackPlanePath(workspace, job.JobIdChar, 1);
  auto convert = [&] {
    ChildTimes t;
    const double w0 = wallNow(), c0 = cpuNow();
    jbig_convert(job, pagePath, workspace);
    t.wall = wallNow() - w0;
    t.cpu = cpuNow() - c0;
    return t;
  };
  // The first two steps of the child alone: reading the raster in 1 MiB bands
  // in one thread (what a plain reader pays for the copy out of the page
  // cache), and the child's own reading plus screening.
  auto readOnly = [&] {
    ChildTimes t;
    const double w0 = wallNow(), c0 = cpuNow();
    std::FILE* file = std::fopen(master.c_str(), "rb");
    PageHeader header;
    if (file && readPageHeader(file, header) == HeaderStatus::Ok) {
      std::vector<unsigned char> band(std::size_t{1} << 20);
      const std::size_t rowBytes = static_cast<std::size_t>(header.width) * 3;
      const std::size_t want = band.size() / rowBytes * rowBytes;
      while (std::fread(band.data(), 1, want, file) == want) {
      }
    }
    if (file) std::fclose(file);
    t.wall = wallNow() - w0;
    t.cpu = cpuNow() - c0;
    return t;
  };
  auto screenOnly = [&] {
    ChildTimes t;
    const double w0 = wallNow(), c0 = cpuNow();
    MonoBitmap bitmap;
    screenPageFile(job, master, bitmap);
    t.wall = wallNow() - w0;
    t.cpu = cpuNow() - c0;
    return t;
  };
  // The driver's own coding call on the same bitmap (temporary file, rename).
  auto driverCoding = [&] {
    MonoBitmap bitmap(width, height);
    bitmap.data = readWhole(bitmapPath);
    ChildTimes t;
    const double w0 = wallNow(), c0 = cpuNow();
    bmp_to_jbg(workspace + "driver.jbg", bitmap);
    t.wall = wallNow() - w0;
    t.cpu = cpuNow() - c0;
    return t;
  };
  auto floor = [&] {
    MonoBitmap bitmap(width, height);
    bitmap.data = readWhole(bitmapPath);  // loading is not part of the floor
    ChildTimes t;
    const double w0 = wallNow(), c0 = cpuNow();
    codeAlone(bitmap, workspace + "floor.jbg");
    t.wall = wallNow() - w0;
    t.cpu = cpuNow() - c0;
    return t;
  };

  std::vector<double> readWall, screenWall, codingWall;
  std::vector<double> convWall, convCpu, convReap, convRss, floorWall, floorCpu, floorReap, floorRss, ratio;
  for (int run = 0; run < runs; ++run) {
    if (link(master.c_str(), pagePath.c_str()) != 0) throw std::runtime_error("link " + pagePath);
    Sample c, f;
    const bool convFirst = run % 2 == 0;
    if (mode != "floor" && convFirst) c = measureChild(convert);
    if (mode != "conv") f = measureChild(floor);
    if (mode != "floor" && !convFirst) c = measureChild(convert);
    if (mode == "both") {
      readWall.push_back(measureChild(readOnly).inside.wall);
      screenWall.push_back(measureChild(screenOnly).inside.wall);
      codingWall.push_back(measureChild(driverCoding).inside.wall);
    }
    unlink(pagePath.c_str());  // left in place only if the conversion failed
    if (mode != "floor" && access(planePath.c_str(), F_OK) != 0) throw std::runtime_error("no plane file written");
    unlink(planePath.c_str());
    printSample("conv", run, c);
    printSample("floor", run, f);
    convWall.push_back(c.inside.wall);
    convCpu.push_back(c.cpuTotal);
    convReap.push_back(c.forkToReap);
    convRss.push_back(static_cast<double>(c.maxRssKiB) / 1024.0);
    floorWall.push_back(f.inside.wall);
    floorCpu.push_back(f.inside.cpu);
    floorReap.push_back(f.forkToReap);
    floorRss.push_back(static_cast<double>(f.maxRssKiB) / 1024.0);
    ratio.push_back(c.inside.wall / f.inside.wall);
  }
  std::printf(
      "MEDIAN conv_wall=%.4f conv_fork_to_reap=%.4f conv_cpu_total=%.4f conv_maxrss_mb=%.1f "
      "floor_wall=%.4f floor_cpu=%.4f floor_fork_to_reap=%.4f floor_maxrss_mb=%.1f "
      "ratio=%.2f ratio_of_medians=%.2f reap_ratio=%.2f\n",
      median(convWall), median(convReap), median(convCpu), median(convRss), median(floorWall), median(floorCpu),
      median(floorReap), median(floorRss), median(ratio), median(convWall) / median(floorWall),
      median(convReap) / median(floorReap));
  if (mode == "both") {
    const double read = median(readWall), screened = median(screenWall);
    std::printf("PHASES read_one_thread=%.4f read_screen=%.4f code_write_rest=%.4f bmp_to_jbg=%.4f\n", read,
                screened, median(convWall) - screened, median(codingWall));
  }
  return 0;
}
