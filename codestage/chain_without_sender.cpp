#include "chain_without_sender.h"

#include <string>

#include "channel_company.h"
#include "install_paths.h"
#include "job_leftovers.h"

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
    pauseFor(stop, kCompanyPoll);
  }
  return false;
}

void removeLeftovers(CodestageJob& job) {
  removeJobLeftovers(*job.channel, workspaceDir(), job.JobIdChar, job.JobId, CODESTAGE_TAG,
                     "no sendstage took part in job " + job.JobIdChar +
                         " (an offline conversion or a chain cut short)");
  job.channel.reset();
}

}  // namespace

void clearJobWithoutSender(CodestageJob& job, std::chrono::milliseconds grace) {
  if (!job.channel) return;
  // Only a termination signal stops these waits: the channel's removal is one
  // of their answers, and the job's exit status stays what the page loop made it.
  const StopToken signalOnly;
  if (senderShowedWhileRipstageRuns(job, signalOnly)) return;
  if (watchChannelCompany(*job.channel, signalOnly, kOwnAttachment, grace, kCompanyPoll) != ChannelCompany::Alone) {
    return;
  }
  removeLeftovers(job);
}
