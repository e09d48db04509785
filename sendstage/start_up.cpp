/*
 * Prepares a job before any page is handled: it sets up standard error, derives the connection
 * kind from the environment, logs the time and copies the filter arguments into the SendJob. The
 * two steps that can refuse a job return false and do so before they store anything in it.
 */
#include "start_up.h"

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "cups_log.h"
#include "debug_line.h"
#include "device_uri.h"
#include "install_paths.h"
#include "send_job.h"
#include "workspace.h"

namespace {

constexpr int FILTER_ARGUMENTS = 6;  // queue, job id, user, title, copies, options

}  // namespace

void makeStderrUnbuffered() {
  debugLine("set buffer of stderr null.\n");
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  debugLine("main() entry.\n");
}

std::string uriWithoutUserInfo(const std::string& uri) {
  const std::size_t scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  const std::size_t hostStart = scheme + 3;
  const std::size_t hostEnd = uri.find_first_of("/?#", hostStart);
  const std::size_t at = uri.rfind('@', hostEnd == std::string::npos ? std::string::npos : hostEnd - 1);
  if (at == std::string::npos || at < hostStart) return uri;
  return uri.substr(0, hostStart) + uri.substr(at + 1);
}

bool readDeviceUri(SendJob& job) {
  const char* uri = std::getenv("DEVICE_URI");
  if (uri == nullptr) {
    debugLine("DEVICE_URI is not set: the connection is taken as neither USB nor network\n");
  }
  // The scheme is tested before device_type is set, so a refused URI leaves the job's connection
  // kind as it was.
  const std::string unsupported = unsupportedDeviceScheme(uri);
  if (!unsupported.empty()) {
    logRaw(unsupportedDeviceMessage(unsupported).c_str());
    return false;
  }
  job.device_type = deviceTypeOf(uri);
  if (job.device_type == 1) {
    debugLine("device_type = 1,usb job start\n");
  } else if (job.device_type == 2) {
    debugLine("device_type = 2,net job start\n");
    debugLine("device_uri=%s\n", escapeControl(uriWithoutUserInfo(uri)).c_str());
  }
  return true;
}

void logStartTime() {
  timeval now {};
  gettimeofday(&now, nullptr);
  const std::time_t seconds = now.tv_sec;
  char text[64] = {};
  std::tm local {};
  localtime_r(&seconds, &local);
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
  debugLine("StartTime:%s\n", text);
  // Both lines come from the same clock reading; this one keeps the microseconds that the calendar
  // text drops.
  debugLine("StartTime: %ld s %ld us\n", static_cast<long>(now.tv_sec), static_cast<long>(now.tv_usec));
}

bool takeArguments(SendJob& job, int argc, char* argv[]) {
  // argc counts argv[0], the queue name, so six entries guarantee that argv[1], argv[3] and
  // argv[4] below exist.
  if (argc < FILTER_ARGUMENTS) {
    debugLine("usage: sendstage job-id user title copies options [file]; nothing to do\n");
    return false;
  }
  // The job id names the job channel and files in the workspace, as in
  // ripstage and codestage: only a plain number is taken. Without one, ripstage
  // does nothing and no page can ever come.
  if (!isJobIdText(argv[1])) {
    debugLine("job id '%s' is not a job number, nothing is done\n", escapeControl(argv[1]).c_str());
    return false;
  }
  job.PrinterName = argv[0];
  job.JobIdChar = argv[1];
  job.JobId = std::atoi(argv[1]);
  job.printLogRecord.title = argv[3];
  job.printLogRecord.copiesArgument = argv[4];
  job.PrinterStateFilePth = installPath("PrinterState_ravlen");
  job.DuplexFlagInfoFilePth = installPath("duplexFlagInfo_ravlen");
  job.PrintLogPth = installPath("ravlen_print_log");
  debugLine("printer=%s job=%s copies=%s\n", escapeControl(job.PrinterName).c_str(),
            escapeControl(job.JobIdChar).c_str(), escapeControl(job.printLogRecord.copiesArgument).c_str());
  return true;
}
