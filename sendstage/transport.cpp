// The real printer link: standard output, the side channel and the back channel of CUPS.
#include "transport.h"

#include <cups/cups.h>
#include <cups/sidechannel.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "cups_log.h"
#include "install_paths.h"
#include "send_job.h"
#include "status_report.h"
#include "write_all.h"

namespace {

constexpr int SIDE_CHANNEL_AREA = 512;
constexpr std::size_t REPLY_AREA = 512;
constexpr double DRAIN_TIMEOUT = 1.0;  // seconds
constexpr int BACK_CHANNEL_FD = 3;

bool sendsToPrinter(int deviceType) { return deviceType == 1 || deviceType == 2; }

int drainOutput() {
  char area[SIDE_CHANNEL_AREA] = {};
  int length = SIDE_CHANNEL_AREA;
  return cupsSideChannelDoRequest(CUPS_SC_CMD_DRAIN_OUTPUT, area, &length, DRAIN_TIMEOUT);
}

// cupsd hands the back channel over non-blocking. A blocking one would make a
// read after a spurious wake-up wait for the printer without limit, and a
// closed one is never read from.
bool backChannelUsable() {
  int flags = fcntl(BACK_CHANNEL_FD, F_GETFL);
  if (flags < 0) return false;
  if ((flags & O_NONBLOCK) == 0) fcntl(BACK_CHANNEL_FD, F_SETFL, flags | O_NONBLOCK);
  return true;
}

std::chrono::milliseconds millisecondsOf(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// One back-channel read that waits at most timeout: the number of bytes read,
// 0 or less when nothing came. The wait ends at once when the token says stop
// (JobStopped); other signals do not shorten it.
ssize_t readBackChannel(const StopToken& token, char* area, std::size_t size, double timeout) {
  if (!backChannelUsable()) {
    token.check();
    return -1;
  }
  if (!waitReadable(BACK_CHANNEL_FD, token, millisecondsOf(timeout))) return 0;
  return cupsBackChannelRead(area, size, 0.0);
}

// Writes all bytes to standard output (the backend), resuming after signals. False on error.
bool writePrinter(const void* data, std::size_t length) { return writeAll(STDOUT_FILENO, data, length); }

}  // namespace

CupsLink::CupsLink(const SendJob& job) : PrinterLink(job.device_type), job_(job) {}

int CupsLink::printf_msg(const char* text) {
  cancellationPoint();
  logLine("%s message = %s\n", SENDSTAGE_TAG, escapeControl(text).c_str());
  if (sendsToPrinter(device_type)) writePrinter(text, std::strlen(text));
  // Standard output is written without a buffer of our own: nothing to flush.
  const int status = drainOutput();
  networkPause();
  return status;
}

bool CupsLink::writeData(const char* data, std::size_t length) { return writePrinter(data, length); }

Reply CupsLink::read_reply(const ReplyRule& rule) {
  char area[REPLY_AREA + 1] = {};
  ssize_t n = readBackChannel(job_.token, area, REPLY_AREA, rule.firstTimeout);
  if (isNetwork() && rule.pauseAfterFirstNet.count() > 0) pause(rule.pauseAfterFirstNet);

  int further = 0;
  while (n <= 0 && further < rule.furtherAttempts) {
    if (rule.drainBeforeFurther) drainOutput();
    n = readBackChannel(job_.token, area, REPLY_AREA, FURTHER_READ_TIMEOUT);
    ++further;
  }

  const std::string text(area, n > 0 ? std::strlen(area) : 0);
  if (n > 0) logLine("%s reply = %s,further reads=%d;\n", SENDSTAGE_TAG, escapeControl(text).c_str(), further);
  // A reply that needed the last allowed further read comes too late to count.
  if (n > 0 && further < rule.furtherAttempts) return answeredWith(text);
  logLine("%s no reply,further reads=%d;\n", SENDSTAGE_TAG, further);
  Reply unanswered;
  unanswered.text = text;
  return unanswered;
}

void CupsLink::report(int code) { Response_status(job_, code); }

void CupsLink::clearStatus() { ClearStatus(); }

void CupsLink::log(const std::string& line) { logRaw(line.c_str()); }

void CupsLink::pause(std::chrono::milliseconds duration) { pauseFor(job_.token, duration); }

void CupsLink::cancellationPoint() { job_.token.check(); }

std::chrono::steady_clock::time_point CupsLink::now() { return std::chrono::steady_clock::now(); }
