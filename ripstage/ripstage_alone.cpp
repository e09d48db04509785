#include "ripstage_alone.h"

#include <string>

#include "cups_log.h"
#include "job_leftovers.h"
#include "ripstage_job.h"

namespace {

// ripstage's own attachment to the channel's block.
constexpr int kOwnAttachment = 1;

}  // namespace

bool clearJobWhenAlone(RipJob& job, std::chrono::milliseconds grace) {
  // -1: no channel of its own, or one already removed.
  const int holders = job.channel.attachments();
  if (holders < 0 || holders > kOwnAttachment) return false;
  logLine("%sno other stage holds the job channel of job %s yet: waiting up to %lld ms for codestage or sendstage\n",
          RIP_DEBUG_TAG, job.JobIdChar.c_str(), static_cast<long long>(grace.count()));
  // Only a termination signal stops the watch: the channel's removal is one of
  // its answers.
  const StopToken signalOnly;
  if (watchChannelCompany(job.channel, signalOnly, kOwnAttachment, grace, kCompanyPoll) != ChannelCompany::Alone) {
    return false;
  }
  removeJobLeftovers(job.channel, job.workspacePth, job.JobIdChar, job.JobId, RIP_DEBUG_TAG,
                     "no other stage held the job channel of job " + job.JobIdChar +
                         " at ripstage's end (an offline conversion or a chain cut short)");
  return true;
}
