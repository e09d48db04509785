/*
 * Rebuilds the filter chain of a job from the scheduler's log and runs it again outside the
 * scheduler. prefiltersOf gathers programs, arguments and environment into a PrefilterRun, and
 * replayPrefilters passes each filter's output file to the next. A log that lacks needed parts
 * gives a run without filters, which the replay reports as an error.
 */
#include "prefilter_replay.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "process.h"

namespace e2e {
namespace {

// `[Job 7] argv[5]="copies=2 ..."`, `[Job 7] envp[20]="PPD=..."`: the value between
// the quotes, keyed by the index.
void collectIndexed(const std::string& line, const std::string& name, std::map<int, std::string>& into) {
  const auto at = line.find("] " + name + "[");
  if (at == std::string::npos) return;
  const auto open = line.find("]=\"", at);
  const auto close = line.rfind('"');
  // The last quote closes the value, so quotes inside it are kept. A line with only the opening
  // quote is dropped, while an empty value is stored.
  if (open == std::string::npos || close <= open + 2) return;
  // The 3 skips "] " and "[" around the name, so atoi starts at the index digits.
  const int index = std::atoi(line.c_str() + at + name.size() + 3);
  into[index] = line.substr(open + 3, close - open - 3);
}

}  // namespace

PrefilterRun prefiltersOf(const std::string& jobLog) {
  PrefilterRun run;
  std::map<int, std::string> argv, envp;
  const std::regex started("Started filter (\\S+) \\(PID");
  bool driverStarted = false;
  std::istringstream lines(jobLog);
  for (std::string line; std::getline(lines, line);) {
    collectIndexed(line, "argv", argv);
    collectIndexed(line, "envp", envp);
    std::smatch m;
    if (driverStarted || !std::regex_search(line, m, started)) continue;
    const std::string path = m[1].str();
    // The slash makes the whole file name match. Later programs are ignored, but arguments and
    // environment are still collected.
    driverStarted = path.size() >= 9 && path.compare(path.size() - 9, 9, "/ripstage") == 0;
    if (!driverStarted) run.filters.push_back(path);
  }
  if (!driverStarted) run.filters.clear();
  // All six arguments are needed; one gap discards the whole run.
  for (int i = 0; i <= 5; ++i) {
    if (argv.count(i) == 0) return PrefilterRun{};
    run.argv.push_back(argv[i]);
  }
  for (const auto& [index, entry] : envp)
    if (entry.find('=') != std::string::npos) run.env.push_back(entry);
  return run;
}

std::string replayPrefilters(const PrefilterRun& run, const std::string& document, const std::string& outPath) {
  // After shift 2, $1 is the program, $2 its argv[0] and the rest its arguments.
  if (run.filters.empty()) return "the job log names no filter before ripstage";
  // bash keeps the scheduler's argv[0] (the queue name) and sets up the
  // descriptors; env -i gives the filter exactly the scheduler's environment.
  const std::string script = "in=$1; out=$2; shift 2; exec -a \"$2\" \"$1\" \"${@:3}\" <\"$in\" >\"$out\"";
  std::string input = "/dev/null";
  for (std::size_t i = 0; i < run.filters.size(); ++i) {
    // With two filters and out.pdf, the first writes out.pdf.step1 and the second out.pdf.
    const std::string output = i + 1 == run.filters.size() ? outPath : outPath + ".step" + std::to_string(i + 1);
    std::vector<std::string> argv{"env", "-i"};
    argv.insert(argv.end(), run.env.begin(), run.env.end());
    argv.insert(argv.end(), {"/bin/bash", "-c", script, "bash", input, output, run.filters[i]});
    argv.insert(argv.end(), run.argv.begin(), run.argv.end());
    // Only the first filter gets a file argument; the later ones read standard input.
    if (i == 0) argv.push_back(document);
    // Qualified because the parameter run hides the function.
    const CommandResult r = e2e::run(argv, 120);
    if (r.status != 0) return run.filters[i] + " ended with status " + std::to_string(r.status) + ":\n" + r.output;
    input = output;
  }
  return "";
}

int copiesLeftToPrinter(const std::string& prefilterOutput) {
  if (!isPdf(prefilterOutput)) return 1;
  const std::string text = readFile(prefilterOutput);
  const std::string comment = "%%PDFTOPDFNumCopies : ";
  const auto at = text.find(comment);
  return at == std::string::npos ? 1 : std::atoi(text.c_str() + at + comment.size());
}

bool isPdf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[4] = {};
  // A missing file or one under four bytes fails the read and gives false.
  return in.read(head, sizeof head) && std::string(head, sizeof head) == "%PDF";
}

}  // namespace e2e
