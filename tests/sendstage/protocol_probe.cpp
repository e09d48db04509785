// A CUPS filter for the protocol tests: runs the printer commands named in
// PROTOCOL_STEPS, one after another, the way sendstage would, and reports each
// result and the flags on standard error as
//   "PROBE:<step> result=<r> lock=<Flag_Lock> cancel=<Flag_CancelJob> comm=<Flag_communication> resend=<Flag_ResendJob>"
//
// Steps (comma separated):
//   lock               CheckLockPrinter()
//   lockonce           LockPrinter()
//   status             Status()
//   checkstatus[:<s>]  CheckStatus(), waiting at most s seconds when given
//   unlock:<copies>[:<s>]  CheckUnlockPrinter(result of the last lock step, copies),
//                      waiting at most s seconds when given; result 0 when it ended, 1 when it gave up
//   cancel             CancelJobOK()
//   send:<path>        send_jbigdata(path, 0, size of the file)
//   endofpage          CheckEndOfPage()
//   resend:<0|1>       sets Flag_ResendJob
//   startofjob, endofjob, header:<copies>:<page size>
//
// Arguments as cupsd gives them to every filter: queue job user title copies options [file].
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cups_log.h"
#include "install_paths.h"
#include "job_commands.h"
#include "page_header.h"
#include "raster_transfer.h"
#include "sendstage_state.h"
#include "status_report.h"

namespace {

void ignoreHangup(int) {}

// Like sendstage: a hang-up is only noted, and blocking calls are not restarted.
void installHangupHandler() {
  struct sigaction action {};
  action.sa_handler = ignoreHangup;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGHUP, &action, nullptr);
}

void report(const std::string& step, int result) {
  logLine("PROBE:%s result=%d lock=%d cancel=%d comm=%d resend=%d\n", step.c_str(), result, Flag_Lock,
          Flag_CancelJob, Flag_communication, Flag_ResendJob);
}

long long fileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Runs one step; false for a step it does not know.
bool runStep(const std::string& step, int& lockResult) {
  const std::string name = step.substr(0, step.find(':'));
  const std::string arg = step.find(':') == std::string::npos ? std::string() : step.substr(step.find(':') + 1);
  if (name == "lock") {
    lockResult = CheckLockPrinter();
    report(name, lockResult);
  } else if (name == "lockonce") {
    report(name, LockPrinter());
  } else if (name == "status") {
    report(name, Status());
  } else if (name == "checkstatus") {
    if (arg.empty()) {
      CheckStatus();
    } else {
      CheckStatus(std::atof(arg.c_str()));
    }
    report(name, 0);
  } else if (name == "unlock") {
    const std::size_t colon = arg.find(':');
    const int copies = std::atoi(arg.substr(0, colon).c_str());
    const bool ended = colon == std::string::npos ? CheckUnlockPrinter(lockResult, copies)
                                                  : CheckUnlockPrinter(lockResult, copies,
                                                                       std::atof(arg.substr(colon + 1).c_str()));
    report(name, ended ? 0 : 1);
  } else if (name == "cancel") {
    report(name, CancelJobOK());
  } else if (name == "send") {
    report(name, send_jbigdata(arg.c_str(), 0, fileSize(arg)));
  } else if (name == "endofpage") {
    CheckEndOfPage();
    report(name, 0);
  } else if (name == "resend") {
    Flag_ResendJob = std::atoi(arg.c_str());
    report(name, 0);
  } else if (name == "startofjob") {
    StartOfJob();
    report(name, 0);
  } else if (name == "endofjob") {
    EndOfJob();
    report(name, 0);
  } else if (name == "header") {
    const std::string copies = arg.substr(0, arg.find(':'));
    const std::string size = arg.find(':') == std::string::npos ? std::string() : arg.substr(arg.find(':') + 1);
    StartPageHeader(copies.c_str(), size.empty() ? nullptr : size.c_str());
    report(name, 0);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  installHangupHandler();
  if (argc < 6) {
    logLine("PROBE:usage printer job user title copies options [file]\n");
    return 1;
  }
  PrinterName = argv[0];
  JobIdChar = argv[1];
  JobId = std::atoi(argv[1]);
  PrinterStateFilePth = installPath("PrinterState_ravlen");
  DuplexFlagInfoFilePth = installPath("duplexFlagInfo_ravlen");
  PrintLogPth = installPath("ravlen_print_log");
  device_type = deviceTypeOf(std::getenv("DEVICE_URI"));

  const char* steps = std::getenv("PROTOCOL_STEPS");
  std::istringstream list(steps != nullptr ? steps : "");
  int lockResult = 1;
  for (std::string step; std::getline(list, step, ',');) {
    if (!runStep(step, lockResult)) {
      logLine("PROBE:unknown step %s\n", escapeControl(step).c_str());
      return 1;
    }
  }
  logLine("PROBE:done\n");
  return 0;
}
