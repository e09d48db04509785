// harness_probe_filter: a minimal CUPS filter that proves the job wiring.
//
// For every query in PROBE_COMMANDS (separated by blanks, default
// "LockPrinter?") it writes the query to standard output, drains it over the
// side channel, reads the reply from the back channel (up to three reads of
// 1 s) and writes the line "PROBE <query> drain=<status> reply=<text>" to
// standard error. With PROBE_PAGE naming a JBIG file it then sends that file
// as one black-plane package followed by "Event=EndOfPage;" (reply read the
// same way). With PROBE_ECHO_STDIN set it first copies its input (the file
// named by a seventh argument, else standard input) to standard output; with PROBE_WAIT set it then waits for a signal and reports
// it as "PROBE signal <n>".
#include <cups/sidechannel.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

void probe(const std::string& bytes, const std::string& label) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
  char area[512];
  int length = sizeof area;
  const cups_sc_status_t drain = cupsSideChannelDoRequest(CUPS_SC_CMD_DRAIN_OUTPUT, area, &length, 1.0);
  char reply[513] = {0};
  ssize_t got = 0;
  for (int attempt = 0; attempt < 3 && got <= 0; ++attempt) got = cupsBackChannelRead(reply, 512, 1.0);
  std::string line = "PROBE " + label + " drain=" + std::to_string(static_cast<int>(drain)) +
                     " reply=" + (got > 0 ? std::string(reply, static_cast<std::size_t>(got)) : "") + "\n";
  std::fputs(line.c_str(), stderr);
}

void reportSignal(int sig) {
  char line[32];
  const int n = std::snprintf(line, sizeof line, "PROBE signal %d\n", sig);
  [[maybe_unused]] const ssize_t written = ::write(2, line, static_cast<std::size_t>(n));
  ::_exit(0);
}

void echoInput(std::FILE* input) {
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, input)) > 0;) std::fwrite(buffer, 1, n, stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("PROBE_WAIT") != nullptr) {
    ::signal(SIGTERM, reportSignal);
  }
  if (std::getenv("PROBE_ECHO_STDIN") != nullptr) {
    std::FILE* input = argc == 7 ? std::fopen(argv[6], "rb") : stdin;
    if (input == nullptr) return 1;
    echoInput(input);
  }
  const char* commands = std::getenv("PROBE_COMMANDS");
  std::istringstream list(commands != nullptr ? commands : "LockPrinter?");
  for (std::string query; list >> query;) probe(query, query);
  if (const char* page = std::getenv("PROBE_PAGE")) {
    std::ifstream in(page, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    const std::string bytes = data.str();
    probe("RasterObject.Data#" + std::to_string(bytes.size()) + "=" + bytes + ";Event=EndOfPage;",
          "Event=EndOfPage;");
  }
  if (std::getenv("PROBE_WAIT") != nullptr) {
    std::fputs("PROBE waiting\n", stderr);
    while (true) ::pause();
  }
  return 0;
}
