// The codestage program as CUPS runs it, with page files placed by the test
// (which plays ripstage: channel, markers, expected size, page files) and a
// consumer in another process that takes the plane file names in page order,
// as sendstage does.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "channel_fixture.h"
#include "codestage_test_support.h"
#include "harness_time.h"
#include "job_channel.h"
#include "workspace.h"

namespace cstest {

class CodestageRun : public ::testing::Test {
 public:
  // installSubdir: see TempInstall.
  explicit CodestageRun(const std::string& installSubdir = "") : install(installSubdir) {}

  void SetUp() override {
    ASSERT_TRUE(channel.ok());
    job = channel.jobIdText();
    ripMarker = markerPath(install.workspace(), job, "ripstage");
    codeMarker = markerPath(install.workspace(), job, "codestage");
    writeFile(ripMarker, "ripstage");
    writeFile(codeMarker, "codestage");
    logPath = install.dir() + "codestage.log";
  }
  void TearDown() override {
    if (codestage > 0) {
      kill(codestage, SIGKILL);
      waitpid(codestage, nullptr, 0);
    }
    if (consumer > 0) {
      kill(consumer, SIGKILL);
      waitpid(consumer, nullptr, 0);
    }
  }

  std::string page(int n) const { return pageFilePath(install.workspace(), job, n); }
  std::string plane(int n) const { return blackPlanePath(install.workspace(), job, n); }
  // What codestage announces for page n: the plane file's name.
  std::string name(int n) const { return channelFileName(plane(n)); }

  // A page file written whole under another name and moved into place.
  void placePage(int n, const std::string& content) {
    writeFile(page(n) + ".part", content);
    rename((page(n) + ".part").c_str(), page(n).c_str());
  }
  void appendTo(int n, const std::string& content) {
    std::FILE* f = std::fopen(page(n).c_str(), "ab");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  void putSize(long long size) { channel.held().produce(std::to_string(size).c_str(), KIND_SIZE, "DEBUG:[test]"); }

  // Starts codestage with the option text; deviceUri "" leaves DEVICE_URI unset.
  void start(const std::string& options = "", bool withPpd = true,
             const std::string& deviceUri = "socket://127.0.0.1:9100") {
    codestage = fork();
    ASSERT_GE(codestage, 0);
    if (codestage == 0) {
      int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, STDERR_FILENO);
      if (withPpd) {
        setenv("PPD", VORN_PPD_FILE, 1);
      } else {
        unsetenv("PPD");
      }
      if (deviceUri.empty()) {
        unsetenv("DEVICE_URI");
      } else {
        setenv("DEVICE_URI", deviceUri.c_str(), 1);
      }
      setenv("LSAN_OPTIONS", "suppressions=" CODESTAGE_TEST_DIR "/lsan.supp", 1);
      execl(CODESTAGE_BINARY, "KR730DN", job.c_str(), "user", "title", "1", options.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  // Exit status of codestage, or -1 when it did not end within the (scaled) time.
  int waitForEnd(double seconds = 30) {
    const auto until = deadlineAfter(seconds);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      pid_t done = waitpid(codestage, &status, WNOHANG);
      if (done == codestage) {
        codestage = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  // Waits until cond holds; false when it has not within the (scaled) time.
  template <typename Cond>
  static bool waitUntil(Cond cond, double seconds = 30) {
    const auto until = deadlineAfter(seconds);
    while (!cond()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // A consumer in its own process takes the texts for pages 1..count in page
  // order, as sendstage does (the page's name or an end notice that applies),
  // and reports them through a pipe. It stops at a page that does not come.
  void startConsumer(int count) {
    ASSERT_EQ(pipe(consumerPipe), 0);
    consumer = fork();
    ASSERT_GE(consumer, 0);
    if (consumer == 0) {
      close(consumerPipe[0]);
      JobChannel own;
      if (own.initreceiver_jid("DEBUG:[consumer]", channel.jobId()) != 1) _exit(1);
      std::string taken;
      for (int n = 1; n <= count; ++n) {
        const std::string expected = name(n);
        const auto until = deadlineAfter(40);
        std::string got;
        while (got.empty() && std::chrono::steady_clock::now() < until) {
          const std::optional<std::string> text =
              own.consume_jid(KIND_FILE, expected.c_str(), "DEBUG:[consumer]", 100);
          if (text && !text->empty()) {
            got = *text;
          } else {
            usleep(20000);
          }
        }
        if (got.empty()) break;
        taken += got + "\n";
      }
      ssize_t ignored = write(consumerPipe[1], taken.data(), taken.size());
      (void)ignored;
      _exit(0);
    }
    close(consumerPipe[1]);
  }
  std::vector<std::string> consumerResult() {
    std::string text;
    char chunk[512];
    ssize_t n;
    while ((n = read(consumerPipe[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    close(consumerPipe[0]);
    waitpid(consumer, nullptr, 0);
    consumer = -1;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The processes codestage has forked and not yet reaped.
  std::vector<pid_t> codestageChildren() const {
    std::ifstream in("/proc/" + std::to_string(codestage) + "/task/" + std::to_string(codestage) + "/children");
    std::vector<pid_t> pids;
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }

  std::string log() const { return readAll(logPath); }
  // Waits until codestage's log holds text; false when it has not come in time.
  bool waitForLog(const std::string& text, double seconds = 30) const {
    return waitUntil([&] { return log().find(text) != std::string::npos; }, seconds);
  }
  static int occurrences(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }

  TempInstall install;
  OwnChannel channel;
  std::string job, ripMarker, codeMarker, logPath;
  pid_t codestage = -1, consumer = -1;
  int consumerPipe[2] = {-1, -1};
};

// A page file of random content, w x h.
inline std::string pageContent(int w, int h, unsigned seed) { return ppm(w, h, randomRaster(w, h, seed)); }

}  // namespace cstest
