// The end of a codestage job that no sendstage takes part in: an offline
// conversion (cupsfilter with our PPD runs ripstage and codestage only) or a
// chain whose sendstage is gone. Nobody else would remove the job channel, the
// page files or the plane files then, and a later job of the same id could not
// set up its channel; codestage removes them before it ends.
//
// In a real chain sendstage has the channel's block attached from its start
// to the job's end and removes the channel itself: nothing is removed here.
#pragma once

#include <chrono>

#include "channel_company.h"
#include "codestage_job.h"

// Run after the job's end notice is put. While ripstage's marker is there
// (ripstage lets go of the block before it removes its marker), waits for it
// to go; then watches the channel for grace. sendstage attaches as soon as it
// has started, and it started with codestage: the grace period begins only
// after the whole conversion. When no sendstage attached meanwhile and the
// channel is still there, removes the channel, the job's page and plane files
// and both markers (common/job_leftovers.h), with a DEBUG line that says what
// and why. A cancellation point for the termination signal (throws
// JobStopped); the channel's removal (sendstage has ended the job) ends the
// waits without throwing, so the exit status of a job with a lost page stays 1.
void clearJobWithoutSender(CodestageJob& job, std::chrono::milliseconds grace = kCompanyGrace);
