// The rewrite of a printer state file: the job's line put into a file whose
// earlier content is the input, then read back. The last bytes of the input
// choose the job id, printer name and text; the rest is the file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cups_log.h"
#include "fuzz_support.h"
#include "status_report.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

// Lines of the file that belong to the job (first field equal to its id).
int linesOf(const std::string& content, const std::string& jobId) {
  int count = 0;
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    std::string line = content.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (line.rfind(jobId + "->", 0) == 0) ++count;
    pos = end == std::string::npos ? content.size() : end + 1;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string jobId = std::to_string(in.ConsumeIntegralInRange<long>(1, 99999999));
  // Both pass as C strings: they end at a NUL.
  const std::string printer = in.ConsumeRandomLengthString(40).c_str();
  const std::string text = in.ConsumeRandomLengthString(60).c_str();
  const std::vector<std::uint8_t> initial = in.ConsumeRemainingBytes<std::uint8_t>();

  const std::string path = scratchDir() + "/PrinterState_ravlen";
  writeWholeFile(path, initial.data(), initial.size());
  check(writeFile(path.c_str(), jobId.c_str(), printer.c_str(), text.c_str()) == 0, "the rewrite succeeds");

  const std::string line = jobId + "->" + escapeControl(printer) + "->" + escapeControl(text) + "\n";
  const std::string after = readWholeFile(path);
  check(linesOf(after, jobId) == 1, "exactly one line of the job");
  check(after.find(line) != std::string::npos, "the job's line is in the file whole");

  char buffer[200];
  if (line.size() < sizeof buffer) {
    check(readFile(path.c_str(), jobId.c_str(), buffer, sizeof buffer) == 1, "the job's line is found");
    check(line == buffer, "the job's line is read back as written");
  }
  // A second rewrite with the same line leaves the file as it is.
  check(writeFile(path.c_str(), jobId.c_str(), printer.c_str(), text.c_str()) == 0, "the second rewrite succeeds");
  check(readWholeFile(path) == after, "rewriting the same line changes nothing");
  return 0;
}
