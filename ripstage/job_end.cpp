#include "job_end.h"

#include <csignal>

#include "announcements.h"
#include "cancel_program.h"
#include "cups_log.h"
#include "ghostscript_run.h"
#include "install_paths.h"
#include "page_geometry.h"
#include "ripstage_alone.h"
#include "ripstage_job.h"
#include "workspace.h"

namespace {

// The spool file lies outside the workspace: it goes even when the workspace is gone.
// The job channel's block is let go before the marker goes: once the marker is
// gone, codestage counts no attachment of ripstage's (an attachment beyond its
// own is then sendstage's).
void removeSpoolAndMarker(RipJob& job) {
  job.currentFile.remove();
  job.channel = JobChannel();
  if (!job.JobIdChar.empty()) deletePipeFile_jid(job.JobIdChar.c_str(), job.workspacePth.c_str());
}

}  // namespace

int finishJob(RipJob& job, JobEnd end) {
  if (end == JobEnd::Failed) {
    logLine("%sthe job failed, nothing more is printed\n", RIP_DEBUG_TAG);
    // Whatever was not announced yet lets codestage and sendstage end.
    const unsigned dpi = scaledDpi(job.choices.resolutionChoice, job.choices.shrinkMode);
    announceRemaining(job, expectedPageSize(defaultPageRaster(job.choices.paperSize, dpi)));
  }
  job.currentFile.remove();
  // Without codestage and sendstage nobody else would remove what is left.
  clearJobWhenAlone(job);
  removeSpoolAndMarker(job);
  return end == JobEnd::Failed ? 1 : 0;
}

int stopJob(RipJob& job, StopCause cause) {
  if (cause == StopCause::JobOver) {
    logLine("%sthe job channel is gone, the job is over: ripstage stops\n", RIP_DEBUG_TAG);
    removeSpoolAndMarker(job);
    return 0;
  }
  logLine("%ssignal int = %d", RIP_TAG, SIGTERM);  // no line end, as the cancellation has always written it
  // Only a further signal cuts the cancel program short: sendstage, cancelled
  // too, removes the job channel meanwhile, and that is no reason to stop it.
  StopToken furtherSignal;
  furtherSignal.answerSignals();
  removeSpoolAndMarker(job);
  try {
    CancelCommand(installDir(), job.workspacePth, job.JobIdChar).run(furtherSignal);
  } catch (const JobStopped&) {
    logLine("%sa further termination signal ended the cancel program\n", RIP_DEBUG_TAG);
  }
  return 0;
}
