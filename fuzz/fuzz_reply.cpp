// The printer's replies: the status code at the head of a reply and the reply
// exchange that reads one from the back channel (descriptor 3).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cups_log.h"
#include "fuzz_support.h"
#include "send_job.h"
#include "status_report.h"
#include "transport.h"

namespace {

constexpr int BACK_CHANNEL_FD = 3;
constexpr std::size_t REPLY_AREA = 512;
// Short waits, no drain requests: the fuzzer has no CUPS backend behind it.
constexpr ReplyRule FUZZ_RULE{0.01, std::chrono::milliseconds(0), 3, false};

// The job the replies belong to; connection kind 0: nothing is sent to a printer.
SendJob& fuzzJob() {
  static SendJob job;
  return job;
}

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

// Puts the bytes behind descriptor 3 as a pipe whose writing end is closed.
void offerOnBackChannel(const std::uint8_t* data, std::size_t size) {
  int fds[2];
  check(pipe(fds) == 0, "pipe");
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = write(fds[1], data + done, size - done);
    check(n > 0, "write to pipe");
    done += static_cast<std::size_t>(n);
  }
  close(fds[1]);
  check(dup2(fds[0], BACK_CHANNEL_FD) == BACK_CHANNEL_FD, "dup2");
  close(fds[0]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  reserveChannelDescriptors();
  SendJob& job = fuzzJob();
  job.JobIdChar = std::to_string(100000 + getpid() % 1000000);
  job.JobId = std::atoi(job.JobIdChar.c_str());
  job.PrinterName = "fuzz";
  job.PrinterStateFilePth = scratchDir() + "/PrinterState_ravlen";
  job.DuplexFlagInfoFilePth = scratchDir() + "/duplexFlagInfo_ravlen";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The code parser alone, on the input as one text.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int code = reply_code(text.c_str());
  (void)Response_status_lever(code);
  (void)escapeControl(text);

  // The whole exchange; a pipe holds up to 64 KiB without a reader.
  size = std::min<std::size_t>(size, 60000);
  offerOnBackChannel(data, size);
  CupsLink link(fuzzJob());
  const Reply reply = link.read_reply(FUZZ_RULE);
  check(reply.answered == (size > 0), "answered exactly when bytes arrived");
  if (reply.answered) {
    const std::size_t first = std::min(size, REPLY_AREA);
    const char* start = reinterpret_cast<const char*>(data);
    check(reply.text == std::string(start, strnlen(start, first)), "reply text is the first read up to a NUL");
    check(reply.code == reply_code(reply.text.c_str()), "reply code is that of the text");
    check(reply.statusClass == Response_status_lever(reply.code), "reply class is that of the code");
    // What every command does with the code: CUPS lines and both state files.
    link.report(reply.code);
  }
  return 0;
}
