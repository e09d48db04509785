/*
 * Ends a job that stopped early: endStoppedJob picks the path by cause, and both paths delete the
 * pipe file and return 0, which main passes on as the exit status.
 */
#include "job_end.h"

#include <csignal>

#include "cancel_program.h"
#include "cups_log.h"
#include "install_paths.h"
#include "job_channel.h"
#include "job_files.h"
#include "workspace.h"

int cancel_job(CodestageJob& job) {
  // CUPS cancels with SIGTERM, the only signal codestage answers.
  logLine("[VORN-KR730DN][codestage]signal int = %d", SIGTERM);
  // convertJob opens the channel only after the wait for page 1, so a stop during that wait finds
  // none here.
  if (job.channel) job.channel->produce(CONVERT_END, KIND_FILE, CODESTAGE_TAG);
  deletePipeFile(job.JobIdChar.c_str(), workspaceDir().c_str());
  runCancelProgram(installDir(), workspaceDir(), job.JobIdChar);
  return 0;
}

int leaveEndedJob(const CodestageJob& job) {
  logRaw("DEBUG:[VORN-KR730DN][codestage]the job channel is gone: sendstage has ended the job, codestage stops\n");
  // The files are already gone when the loop starts: it only logs the names returned.
  for (const std::string& name : removeUnconvertedFiles(workspaceDir(), job.JobIdChar)) {
    logLine("DEBUG:[VORN-KR730DN][codestage]remove(%s);\n", escapeControl(name).c_str());
  }
  deletePipeFile(job.JobIdChar.c_str(), workspaceDir().c_str());
  return 0;
}

int endStoppedJob(CodestageJob& job, StopCause cause) {
  return cause == StopCause::Cancelled ? cancel_job(job) : leaveEndedJob(job);
}
