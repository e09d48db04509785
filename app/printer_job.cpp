/*
 * Prints the file of a PAPPL job in one of two ways: printDocument has StageJob run it through a
 * first filter and the three stages, while printRawFile copies it to the device block by block.
 * Both return true for a job they find cancelled while printing, so a cancellation is not reported
 * as a failure.
 */
#include "printer_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app_settings.h"
#include "stage_job.h"
#include "unique_fd.h"

bool printDocument(pappl_job_t* job, pappl_device_t* device, void* data) {
  const auto* chain = static_cast<const DocumentChain*>(data);
  UniqueFd document(open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC));
  if (!document.valid()) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The document %s cannot be read: %s.", papplJobGetFilename(job),
                std::strerror(errno));
    return false;
  }
  const std::string& dir = appSettings().filterDir;
  StageJob stages(job, device);
  if (!stages.start({dir + "/" + chain->prefilter, dir + "/ripstage", dir + "/codestage", dir + "/sendstage"},
                    document.get(), chain->format)) {
    return false;
  }
  // The started programs have their own copies of the descriptor, so the app's can be closed
  // before the run.
  document.reset();
  stages.run();
  if (stages.cancelled()) return true;
  if (stages.printed()) return true;
  papplJobSetMessage(job, "%s", stages.failure().c_str());
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", stages.failure().c_str());
  return false;
}

bool printRawFile(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  (void)options;
  UniqueFd file(open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return false;
  char area[65536];
  ssize_t n;
  while ((n = read(file.get(), area, sizeof area)) > 0) {
    if (papplJobIsCanceled(job)) return true;
    if (papplDeviceWrite(device, area, static_cast<std::size_t>(n)) < 0) return false;
  }
  papplDeviceFlush(device);
  // 0 is the end of the file. A read error leaves n negative and fails the job, even if earlier
  // blocks have already gone out.
  return n == 0;
}
