// harness_usb_backend: stands in for the CUPS USB backend when the printer is
// the simulator. It is started like a backend (print data on standard input,
// back channel on fd 3, side channel on fd 4), forwards the print data to the
// simulator over TCP (port in HARNESS_PRINTER_PORT), passes the printer's
// replies back with cupsBackChannelWrite and answers side-channel requests
// like the USB backend: a drain request returns once every byte that was
// waiting on standard input has been passed to the printer.
#include <arpa/inet.h>
#include <cups/sidechannel.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // CUPS_BACKEND_FAILED

int connectToPrinter(int port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

bool writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Moves everything standard input holds right now to the printer. Returns
// false when the printer connection failed; sets inputEnded at the end of the
// print data.
bool forwardInput(int printer, bool& inputEnded) {
  char buffer[65536];
  while (!inputEnded) {
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return true;
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      inputEnded = true;
      return true;
    }
    if (!writeAll(printer, buffer, static_cast<std::size_t>(n))) return false;
  }
  return true;
}

// Answers one side-channel request; false when the side channel is closed.
bool answerSideChannel(int printer, bool& inputEnded, bool& printerOk) {
  cups_sc_command_t command;
  cups_sc_status_t status;
  char data[2048];
  int length = sizeof data;
  if (cupsSideChannelRead(&command, &status, data, &length, 1.0) != 0) return false;
  switch (command) {
    case CUPS_SC_CMD_DRAIN_OUTPUT:
      printerOk = forwardInput(printer, inputEnded);
      cupsSideChannelWrite(command, printerOk ? CUPS_SC_STATUS_OK : CUPS_SC_STATUS_IO_ERROR, nullptr, 0, 1.0);
      break;
    case CUPS_SC_CMD_GET_BIDI: {
      const char bidi = CUPS_SC_BIDI_SUPPORTED;
      cupsSideChannelWrite(command, CUPS_SC_STATUS_OK, &bidi, 1, 1.0);
      break;
    }
    case CUPS_SC_CMD_GET_STATE: {
      const char state = CUPS_SC_STATE_ONLINE;
      cupsSideChannelWrite(command, CUPS_SC_STATUS_OK, &state, 1, 1.0);
      break;
    }
    case CUPS_SC_CMD_GET_CONNECTED: {
      const char connected = CUPS_SC_CONNECTED;
      cupsSideChannelWrite(command, CUPS_SC_STATUS_OK, &connected, 1, 1.0);
      break;
    }
    default:
      cupsSideChannelWrite(command, CUPS_SC_STATUS_NOT_IMPLEMENTED, nullptr, 0, 1.0);
      break;
  }
  return true;
}

}  // namespace

int main(int argc, char**) {
  ::signal(SIGPIPE, SIG_IGN);
  const char* portText = std::getenv("HARNESS_PRINTER_PORT");
  if (argc != 6 || portText == nullptr) {
    std::fprintf(stderr, "ERROR: usage: harness_usb_backend job-id user title copies options (HARNESS_PRINTER_PORT set)\n");
    return kExitFailed;
  }
  const int printer = connectToPrinter(std::atoi(portText));
  if (printer < 0) {
    std::fprintf(stderr, "ERROR: cannot reach the printer on port %s\n", portText);
    return kExitFailed;
  }
  std::fprintf(stderr, "INFO: Connected to printer.\n");
  bool inputEnded = false;
  bool printerOk = true;
  bool sideOpen = true;
  char buffer[4096];
  while (!inputEnded && printerOk) {
    pollfd fds[3] = {{0, POLLIN, 0}, {printer, POLLIN, 0}, {sideOpen ? CUPS_SC_FD : -1, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) {
      const ssize_t n = ::recv(printer, buffer, sizeof buffer, 0);
      if (n <= 0) {
        std::fprintf(stderr, "ERROR: the printer closed the connection\n");
        printerOk = false;
        break;
      }
      std::fprintf(stderr, "DEBUG: Received %zd bytes of back-channel data\n", n);
      cupsBackChannelWrite(buffer, static_cast<std::size_t>(n), 1.0);
    }
    if (sideOpen && fds[2].revents != 0) sideOpen = answerSideChannel(printer, inputEnded, printerOk);
    if (fds[0].revents != 0) printerOk = forwardInput(printer, inputEnded) && printerOk;
  }
  ::close(printer);
  return printerOk ? kExitOk : kExitFailed;
}
