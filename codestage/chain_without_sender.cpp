#include "chain_without_sender.h"

#include <cstring>
#include <string>
#include <vector>

#include "channel_company.h"
#include "cups_log.h"
#include "install_paths.h"
#include "job_channel.h"
#include "workspace.h"

namespace {

// codestage's own attachment and, while its marker is there, ripstage's.
constexpr int kOwnAttachment = 1;
constexpr int kRipstageAttachment = 1;

// Waits while ripstage runs; true when a sendstage (an attachment beyond
// ripstage's and codestage's) or the channel's removal showed meanwhile.
bool senderShowedWhileRipstageRuns(const CodestageJob& job, const StopToken& stop) {
  while (ripstageRunning(job)) {
    if (job.channel->gone()) return true;
    if (job.channel->attachments() > kOwnAttachment + kRipstageAttachment) return true;
    pauseFor(stop, kSenderPoll);
  }
  return false;
}

void logRemovalFailure(const char* what, int error) {
  if (error != 0) logLine("DEBUG:[VORN-KR730DN][codestage]%s failed: %s\n", what, std::strerror(error));
}

void removeLeftovers(CodestageJob& job) {
  const std::string workspace = workspaceDir();
  const ChannelRemoval removal = job.channel->remove();
  job.channel.reset();
  logRemovalFailure("detaching the job channel", removal.detachError);
  logRemovalFailure("removing the job channel's semaphore set", removal.semaphoreError);
  logRemovalFailure("removing the job channel's segment", removal.segmentError);
  const std::vector<std::string> removed = removeJobPageAndPlaneFiles(workspace, job.JobIdChar);
  deletePipeFile_jid(job.JobIdChar.c_str(), workspace.c_str());
  deletePipeFile(job.JobIdChar.c_str(), workspace.c_str());
  logLine("DEBUG:[VORN-KR730DN][codestage]no sendstage took part in job %s (an offline conversion or a chain cut "
          "short): removed its job channel (key %d), its markers and %zu page and plane files\n",
          job.JobIdChar.c_str(), job.JobId, removed.size());
  for (const std::string& name : removed) {
    logLine("DEBUG:[VORN-KR730DN][codestage]remove(%s);\n", escapeControl(name).c_str());
  }
}

}  // namespace

void clearJobWithoutSender(CodestageJob& job, std::chrono::milliseconds grace) {
  if (!job.channel) return;
  // Only a termination signal stops these waits: the channel's removal is one
  // of their answers, and the job's exit status stays what the page loop made it.
  const StopToken signalOnly;
  if (senderShowedWhileRipstageRuns(job, signalOnly)) return;
  if (watchChannelCompany(*job.channel, signalOnly, kOwnAttachment, grace, kSenderPoll) != ChannelCompany::Alone) {
    return;
  }
  removeLeftovers(job);
}
