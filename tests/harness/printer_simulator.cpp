// PrinterSimulator: printer_sim as an owned child process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "harness.h"

namespace {

constexpr double kStartSeconds = 10;
constexpr double kStopSeconds = 10;

// Reads the "PORT <n>" line the simulator prints once it listens.
int readPort(int fd) {
  // Collects pieces until a newline, since the line may arrive in several reads. A result of 0
  // means failure: timeout, early end of output or a different first line.
  std::string text;
  const auto deadline = deadlineAfter(kStartSeconds);
  while (text.find('\n') == std::string::npos) {
    // Recomputed each round, so that all pieces together share one deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return 0;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return 0;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (text.rfind("PORT ", 0) != 0) return 0;
  // For "PORT 40123\n" the number starts at offset 5, and atoi stops at the newline.
  return std::atoi(text.c_str() + 5);
}

}  // namespace

PrinterSimulator::PrinterSimulator(const SimulatorOptions& options) { start(options); }

PrinterSimulator::PrinterSimulator(const std::string& script, int connections, int ppm) {
  SimulatorOptions options;
  options.script = script;
  options.connections = connections;
  options.ppm = ppm;
  start(options);
}

PrinterSimulator::~PrinterSimulator() { stop(); }

// Returns only once the simulator has reported its port, so a caller can connect straight away.
void PrinterSimulator::start(const SimulatorOptions& options) {
  // Made even when the test names its own output directory, because the script file is written
  // here.
  ownDir_ = std::make_unique<TempDir>("vorn-printer");
  outDir_ = options.outDir.empty() ? ownDir_->file("out") : options.outDir;
  std::filesystem::create_directories(outDir_);
  std::vector<std::string> argv = {"printer_sim", "--out", outDir_, "--ppm", std::to_string(options.ppm),
                                   "--connections", std::to_string(options.connections)};
  if (!options.script.empty()) {
    const std::string scriptPath = ownDir_->file("script.txt");
    writeTextFile(scriptPath, options.script);
    argv.insert(argv.end(), {"--script", scriptPath});
  }
  Pipe output = makePipe();
  ChildSpec spec;
  spec.program = programPath("printer_sim");
  spec.argv = argv;
  spec.env = {inheritedPath()};
  spec.fds = {{output.write.get(), 1}, {2, 2}};
  Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  spec.fds.push_back({devNull.get(), 0});
  process_ = ChildProcess(spec);
  // With this copy closed, a simulator that exits before printing its port gives readPort() an end
  // of file at once instead of a wait for the full time limit.
  output.write.reset();
  port_ = readPort(output.read.get());
  if (port_ <= 0) {
    // The constructors call start(), and a constructor that throws never runs ~PrinterSimulator(),
    // so the child is ended here.
    process_.kill();
    throw std::runtime_error("printer_sim did not start (" + spec.program + ")");
  }
}

std::string PrinterSimulator::socketUri() const {
  // Options of the CUPS socket backend: no SNMP queries, give up connecting after 10 seconds, and
  // do not wait for the printer to close the connection after the data.
  return "socket://127.0.0.1:" + std::to_string(port_) + "/?snmp=false&contimeout=10&waiteof=false";
}

void PrinterSimulator::stop() {
  // Makes a second call harmless, as when a test stops the simulator and the destructor follows.
  if (!process_.started() || process_.poll()) return;
  process_.signal(SIGTERM);
  // The simulator gets time to end by itself on SIGTERM; the kill comes only when that time has
  // run out.
  if (!process_.waitUntil(deadlineAfter(kStopSeconds))) process_.kill();
}

bool PrinterSimulator::waitExit(double timeoutSeconds) {
  const auto deadline = deadlineAfter(timeoutSeconds);
  return process_.waitUntil(deadline);
}

std::string PrinterSimulator::transcript() const { return readTextFile(outDir_ + "/transcript.txt"); }

std::vector<std::string> PrinterSimulator::transcriptLines() const { return readLines(outDir_ + "/transcript.txt"); }

std::vector<std::string> PrinterSimulator::linesWithPrefix(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : transcriptLines()) {
    // The mark is cut off: with the prefix "> ", a line "> ABC" gives "ABC".
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

std::vector<std::string> PrinterSimulator::commands() const { return linesWithPrefix("> "); }
std::vector<std::string> PrinterSimulator::replies() const { return linesWithPrefix("< "); }
std::vector<std::string> PrinterSimulator::notes() const { return linesWithPrefix("# "); }

// Reads the whole transcript again every 20 ms. The text may stand anywhere in a line, its mark
// included. The file is searched before the clock is checked, so even a timeout of 0 gets one
// look.
bool PrinterSimulator::waitForTranscript(const std::string& text, double timeoutSeconds) const {
  const auto deadline = deadlineAfter(timeoutSeconds);
  while (true) {
    for (const std::string& line : transcriptLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::string> PrinterSimulator::pages() const {
  // Sorted by number and not by name, so page 1000 comes after page 999.
  std::vector<std::pair<long, std::string>> found;
  std::error_code error;
  // With the error argument, a directory that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(outDir_, error)) {
    const std::string name = entry.path().filename().string();
    // page-NNN.pbm, not page-NNN-red.pbm
    const std::string number = name.size() > 9 ? name.substr(5, name.size() - 9) : "";
    // The 9 characters taken off are "page-" and ".pbm": "page-012.pbm" leaves "012", while
    // "page-012-red.pbm" leaves "012-red" and fails the digit test. The prefix test comes first
    // and so guarantees the 4 characters that compare() needs.
    if (name.rfind("page-", 0) == 0 && name.compare(name.size() - 4, 4, ".pbm") == 0 && !number.empty() &&
        number.find_first_not_of("0123456789") == std::string::npos) {
      found.emplace_back(std::stol(number), entry.path().string());
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (const auto& page : found) out.push_back(page.second);
  return out;
}

PbmImage PrinterSimulator::readPbm(const std::string& path) {
  PbmImage image;
  std::string error;
  // Turns the reader's false and error text into an exception, so tests can use the image
  // directly.
  if (!printersim::readPbm(path, image, error)) throw std::runtime_error(error);
  return image;
}
