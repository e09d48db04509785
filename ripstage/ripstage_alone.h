// The end of a ripstage job that no other stage takes part in: cupsfilter
// with our PPD and "-m application/vnd.vornlaser-pages" runs ripstage alone,
// and a chain can be cut short before codestage and sendstage. Nobody else
// would remove the job channel, the page files and the markers then, and a
// later job of the same id could not set up its channel; ripstage removes
// them before it ends.
//
// In a real chain codestage attaches to the channel once page 1 is there (or
// once ripstage has ended) and holds it until after ripstage's end, sendstage
// from its start to the job's end: an attachment beyond ripstage's own says
// that another stage takes part, and that stage removes what is left.
#pragma once

#include <chrono>

#include "channel_company.h"

struct RipJob;

// Run at the end of a job that ran to its end (rendered or failed), while
// ripstage still holds the channel and its marker is there, so that a
// codestage that starts late still finds the page files and attaches. When
// nobody else holds the channel, says so in a DEBUG line and watches the
// channel for grace; when nobody attached meanwhile and the channel is still
// there, removes it, the job's page and plane files and both markers
// (common/job_leftovers.h) with a DEBUG line that says what and why, and
// returns true. Without a channel of its own ripstage cannot tell who takes
// part and removes nothing. A cancellation point for the termination signal
// (throws JobStopped); the channel's removal (sendstage has ended the job)
// ends the watch without throwing, so the job's exit status stays what the
// rendering made it.
bool clearJobWhenAlone(RipJob& job, std::chrono::milliseconds grace = kCompanyGrace);
