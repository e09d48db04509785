// vorn_print_sample: prints one document through the driver under a private
// cupsd to the printer simulator and keeps what came out.
//
//   vorn_print_sample OUTDIR DOCUMENT [lp option...]
//
// OUTDIR receives printer/ (the simulator's pages as PBM and PNG, the command
// transcript), cups-state.txt (the job's state, the queue's state lines and
// the status lines the driver gave CUPS), print-log.txt (the job's print log
// entry) and cups-error_log. The scheduler, the simulator and their scratch
// directory are gone when the program ends.
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "e2e_fixture.h"
#include "harness.h"

namespace {

// The lines of the scheduler's log of the job that the driver sent for CUPS.
std::string statusLines(const std::string& jobLog) {
  std::istringstream in(jobLog);
  std::string out;
  int cleared = 0;
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find("] ", line.find("[Job "));
    if (at == std::string::npos) continue;
    const std::string message = line.substr(at + 2);
    if (message.rfind("STATE: -", 0) == 0) {
      ++cleared;  // the driver clears every reason it knows at the start and end of a job
    } else if (message.rfind("STATE: ", 0) == 0 || message.rfind("INFO: ", 0) == 0 ||
               message.rfind("WARNING: ", 0) == 0 || message.rfind("Set job-printer-state-message", 0) == 0) {
      out += message + "\n";
    }
  }
  return out + "(and " + std::to_string(cleared) + " \"STATE: -\" lines clearing printer-state reasons)\n";
}

int printSample(const std::string& outDir, const std::string& document, const std::vector<std::string>& options) {
  namespace fs = std::filesystem;
  fs::create_directories(outDir);
  e2e::PrivateCups cups;
  SimulatorOptions simulator;
  simulator.outDir = outDir + "/printer";
  simulator.connections = 0;
  PrinterSimulator printer(simulator);
  const std::string queue = "KR730DN";
  cups.addQueue(queue, printer.port());
  std::cout << "Printing " << document << " to queue " << queue << " (simulated printer on 127.0.0.1:" << printer.port()
            << ")" << std::endl;
  const int job = cups.print(queue, document, options);
  if (job <= 0) {
    std::cerr << "lp failed: " << cups.lastOutput() << std::endl;
    return 1;
  }
  std::cout << "Job " << queue << "-" << job << " queued, waiting for it to end..." << std::endl;
  const bool ended = cups.waitIdle(queue, 600);
  const std::string state = cups.jobState(job);
  std::ostringstream report;
  report << "job " << job << " state: " << state << (ended ? "" : " (did not end in time)") << "\n\n"
         << "$ lpstat -p " << queue << " -l\n" << cups.printerStatus(queue) << "\n"
         << "printer-state-reasons,printer-state-message\n" << cups.printerReasons(queue) << "\n\n"
         << "Status lines of the job for CUPS:\n" << statusLines(cups.jobLog(job));
  e2e::writeFile(outDir + "/cups-state.txt", report.str());
  e2e::writeFile(outDir + "/print-log.txt", e2e::printLogEntry(e2e::readFile(cups.printLog()), job));
  fs::copy_file(cups.errorLog(), outDir + "/cups-error_log", fs::copy_options::overwrite_existing);
  printer.stop();
  return ended && state == "completed" ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " OUTDIR DOCUMENT [lp option...]\n";
    return 2;
  }
  try {
    return printSample(argv[1], argv[2], std::vector<std::string>(argv + 3, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << std::endl;
    return 1;
  }
}
