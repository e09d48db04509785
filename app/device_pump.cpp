/*
 * Moves bytes between sendstage and the printer, driven by a caller that reports which descriptor
 * is readable. Printer data goes through forward to the link, which also keeps the tail written
 * since the last drain. A drain request first empties the data pipe, then is answered, and that
 * tail decides whether a printer reply is fetched for the back channel. A failed send is
 * remembered for good and turns later drain answers into I/O errors.
 */
#include "device_pump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr const char* kEndOfPage = "Event=EndOfPage;";
// Must be at least as long as kEndOfPage (16 characters), or the end of a page would not be
// recognised.
constexpr std::size_t kTailKept = 64;
constexpr std::size_t kReadArea = 65536;
constexpr std::size_t kReplyArea = 4096;

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void setNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

bool endsWithAnsweredCommand(const std::string& data) { return endsWith(data, "?") || endsWith(data, kEndOfPage); }

DevicePump::DevicePump(PrinterLink& link, int printerData, int sideChannel, int backChannel)
    : link_(link), printerData_(printerData), sideChannel_(sideChannel), backChannel_(backChannel) {
  // Both read loops go on until the descriptor has nothing more; a blocking one would hold the
  // pump there.
  setNonBlocking(printerData_);
  setNonBlocking(sideChannel_);
}

void DevicePump::onPrinterData() {
  char area[kReadArea];
  while (!dataEnded_) {
    const ssize_t n = read(printerData_, area, sizeof area);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // nothing more for now
    if (n == 0) {
      dataEnded_ = true;
      return;
    }
    forward(area, static_cast<std::size_t>(n));
  }
}

void DevicePump::forward(const char* data, std::size_t length) {
  sinceDrain_.append(data, length);
  // Keeps the newest bytes: with 60 held and 10 added, the first 6 go.
  if (sinceDrain_.size() > kTailKept) sinceDrain_.erase(0, sinceDrain_.size() - kTailKept);
  if (deviceFailed_) return;
  if (!link_.send(data, length)) {
    deviceFailed_ = true;
    return;
  }
  bytesSent_ += static_cast<long long>(length);
}

void DevicePump::onSideChannel() {
  char area[1024];
  for (;;) {
    const ssize_t n = read(sideChannel_, area, sizeof area);
    if (n < 0 && errno == EINTR) continue;
    // Requests already received are still answered below after the channel has closed.
    if (n == 0) sideEnded_ = true;
    if (n <= 0) break;
    decoder_.feed(area, static_cast<std::size_t>(n));
  }
  SideChannelMessage request;
  while (decoder_.next(request)) {
    if (request.command == CUPS_SC_CMD_DRAIN_OUTPUT) {
      drain();
    } else {
      const std::string answer = encodeSideChannel(answerQuery(request, link_.deviceId()));
      writeAll(sideChannel_, answer.data(), answer.size());
    }
  }
}

void DevicePump::drain() {
  // Everything sendstage wrote before it asked is in the pipe by now.
  onPrinterData();
  SideChannelMessage answer;
  answer.command = CUPS_SC_CMD_DRAIN_OUTPUT;
  answer.status = deviceFailed_ ? CUPS_SC_STATUS_IO_ERROR : CUPS_SC_STATUS_OK;
  const std::string bytes = encodeSideChannel(answer);
  // The answer goes out before the reply is read, since that read may wait for the printer.
  writeAll(sideChannel_, bytes.data(), bytes.size());

  const bool answered = endsWithAnsweredCommand(sinceDrain_);
  if (endsWith(sinceDrain_, kEndOfPage)) ++pagesEnded_;
  sinceDrain_.clear();
  if (answered && !deviceFailed_) passReply();
}

void DevicePump::passReply() {
  char reply[kReplyArea];
  const ssize_t n = link_.receive(reply, sizeof reply);
  if (n > 0) writeAll(backChannel_, reply, static_cast<std::size_t>(n));
}
