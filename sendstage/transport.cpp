// Sending commands to the printer and reading its replies.
#include "transport.h"

#include <cups/cups.h>
#include <cups/sidechannel.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "cups_log.h"
#include "install_paths.h"
#include "sendstage_state.h"

namespace {

constexpr int SIDE_CHANNEL_AREA = 512;
constexpr std::size_t REPLY_AREA = 512;
constexpr double DRAIN_TIMEOUT = 1.0;
constexpr double FURTHER_READ_TIMEOUT = 1.0;
constexpr int BACK_CHANNEL_FD = 3;

bool sendsToPrinter() { return device_type == 1 || device_type == 2; }
bool isNetwork() { return device_type == 2; }

int drainOutput() {
  char area[SIDE_CHANNEL_AREA] = {};
  int length = SIDE_CHANNEL_AREA;
  return cupsSideChannelDoRequest(CUPS_SC_CMD_DRAIN_OUTPUT, area, &length, DRAIN_TIMEOUT);
}

// cupsd hands the back channel over non-blocking. A blocking one would make the
// library's read after a select() time-out wait for the printer without limit,
// and a closed one would make its select() loop spin: neither is read from.
bool backChannelUsable() {
  int flags = fcntl(BACK_CHANNEL_FD, F_GETFL);
  if (flags < 0) return false;
  if ((flags & O_NONBLOCK) == 0) fcntl(BACK_CHANNEL_FD, F_SETFL, flags | O_NONBLOCK);
  return true;
}

// One back-channel read with the given time-out. A signal that cuts the wait
// short is a cancellation point; the read then goes on for the rest of its time.
ssize_t readBackChannel(char* area, std::size_t size, double timeout) {
  if (!backChannelUsable()) {
    cancellationPoint();
    return -1;
  }
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration<double>(timeout);
  for (;;) {
    errno = 0;
    ssize_t n = cupsBackChannelRead(area, size, timeout);
    bool interrupted = n < 0 && errno == EINTR;
    cancellationPoint();
    if (!interrupted) return n;
    timeout = std::chrono::duration<double>(end - Clock::now()).count();
    if (timeout <= 0.0) return -1;
  }
}

}  // namespace

bool writePrinter(const void* data, std::size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = write(STDOUT_FILENO, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

int printf_msg(const char* text) {
  cancellationPoint();
  logLine("%s message = %s\n", SENDSTAGE_TAG, escapeControl(text).c_str());
  if (sendsToPrinter()) writePrinter(text, std::strlen(text));
  // Standard output is written without a buffer of our own: nothing to flush.
  int status = drainOutput();
  if (isNetwork()) pauseMicros(sleep_time);
  return status;
}

Reply read_reply(const ReplyRule& rule) {
  char area[REPLY_AREA + 1] = {};
  ssize_t n = readBackChannel(area, REPLY_AREA, rule.firstTimeout);
  if (isNetwork() && rule.pauseAfterFirstNet > 0) pauseMicros(rule.pauseAfterFirstNet);

  int further = 0;
  while (n <= 0 && further < rule.furtherAttempts) {
    if (rule.drainBeforeFurther) drainOutput();
    n = readBackChannel(area, REPLY_AREA, FURTHER_READ_TIMEOUT);
    ++further;
  }

  Reply reply;
  if (n > 0) {
    reply.text.assign(area, std::strlen(area));
    logLine("%s reply = %s,further reads=%d;\n", SENDSTAGE_TAG, escapeControl(reply.text).c_str(), further);
  }
  // A reply that needed the last allowed further read comes too late to count.
  reply.answered = n > 0 && further < rule.furtherAttempts;
  if (reply.answered) {
    reply.code = reply_code(area);
  } else {
    logLine("%s no reply,further reads=%d;\n", SENDSTAGE_TAG, further);
  }
  return reply;
}

int reply_code(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != '\0' && std::isspace(*p)) ++p;
  char head[5] = {};
  for (int i = 0; i < 4 && p[i] != '\0' && !std::isspace(p[i]); ++i) head[i] = static_cast<char>(p[i]);
  return static_cast<int>(std::atol(head));
}
