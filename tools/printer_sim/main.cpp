// printer_sim: a raw-socket printer on 127.0.0.1 for the driver's tests.
//
//   printer_sim --out DIR [--port N] [--script FILE] [--ppm N] [--connections N]
//
// Prints "PORT <n>" once it listens, serves connections one after another and
// exits 0 after the given number of connections or on SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "sim_script.h"
#include "sim_server.h"

namespace {

// The handler writes to stopPipe[1] and the server polls stopPipe[0]. Both stay -1 when the pipe
// cannot be made, and poll skips a negative descriptor.
int stopPipe[2] = {-1, -1};

// Runs in signal context, so it does no more than call write(), which is async-signal-safe. The
// byte makes the read end readable, and that wakes a poll already waiting.
void onTerminate(int) {
  const char byte = 'T';
  [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

struct Arguments {
  printersim::ServerOptions server;
  int port = 0;
  std::string scriptPath;
};

// Takes a whole decimal number from 0 to limit and leaves value untouched on failure. Since *end
// must be the terminator, "80x" fails; end == text catches an empty string.
bool parseCount(const char* text, int limit, int& value) {
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || number < 0 || number > limit) return false;
  value = static_cast<int>(number);
  return true;
}

bool parseArguments(int argc, char** argv, Arguments& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    // Options come in pairs, so a name at the end without its value is an error.
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    bool good = true;
    if (name == "--out") {
      args.server.outDir = value;
    } else if (name == "--port") {
      good = parseCount(value, 65535, args.port);
    } else if (name == "--script") {
      args.scriptPath = value;
    } else if (name == "--ppm") {
      good = parseCount(value, 100000, args.server.ppm);
    } else if (name == "--connections") {
      good = parseCount(value, 1000000, args.server.connections);
    } else {
      good = false;
    }
    if (!good) return false;
  }
  // --out is the one required option; an empty directory name counts as missing.
  return !args.server.outDir.empty();
}

bool loadScript(const std::string& path, printersim::Script& script) {
  // Without --script the script stays empty, and each query then gets the normal answer.
  if (path.empty()) return true;
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "printer_sim: cannot read script %s\n", path.c_str());
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  if (!printersim::parseScript(text.str(), script, error)) {
    std::fprintf(stderr, "printer_sim: script %s, %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

// A listening TCP socket on 127.0.0.1; returns -1 on failure.
int listenOn(int port, int& boundPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Lets a new run bind a fixed port while connections of an earlier run are still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // getsockname overwrites address with the real one. That matters for port 0, where the kernel
  // picks a free port and boundPort reports it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  boundPort = ntohs(address.sin_port);
  return fd;
}

void installStopHandler() {
  // The pipe comes before the handlers, because they write to it. Its non-blocking ends keep a
  // handler from hanging on a full pipe. If pipe2 fails, SIGTERM and SIGINT keep the action they
  // had.
  if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = onTerminate;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!parseArguments(argc, argv, args)) {
    std::fprintf(stderr,
                 "usage: printer_sim --out DIR [--port N] [--script FILE] [--ppm N] [--connections N]\n");
    return 2;
  }
  printersim::Script script;
  if (!loadScript(args.scriptPath, script)) return 2;
  ::mkdir(args.server.outDir.c_str(), 0755);
  // Installed before the server starts, so a signal during setup leaves its byte in the pipe and
  // serve() finds it on its first poll.
  installStopHandler();
  printersim::PrinterServer server(args.server, std::move(script));
  if (!server.ready()) {
    std::fprintf(stderr, "printer_sim: cannot write %s/transcript.txt and stream.bin\n", args.server.outDir.c_str());
    return 2;
  }
  int port = 0;
  const int listenFd = listenOn(args.port, port);
  if (listenFd < 0) {
    std::fprintf(stderr, "printer_sim: cannot listen on 127.0.0.1:%d: %s\n", args.port, std::strerror(errno));
    return 2;
  }
  std::printf("PORT %d\n", port);
  // A stdout that is a pipe is fully buffered, so without the flush a test waiting for the port
  // would see nothing.
  std::fflush(stdout);
  server.serve(listenFd, stopPipe[0]);
  ::close(listenFd);
  return 0;
}
