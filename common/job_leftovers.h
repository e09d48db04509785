// What the last stage of a job removes when no sendstage took part: an
// offline conversion (cupsfilter with our PPD ends at the page files or at
// the plane files) or a chain cut short. Nobody else would remove the job
// channel, the page and plane files or the stage markers then, and a later
// job of the same id could not set up its channel.
//
// Which stage is the last one and when it is alone is the caller's to find out
// (common/channel_company.h); this is the removal itself, the same for every stage.
#pragma once

#include <string>

#include "job_channel.h"

// Removes channel (the stage's own hold on the job channel; it holds nothing
// afterwards), then every page and plane file of jobId in workspace, then the
// ripstage and the codestage marker. Writes, each beginning with tag: a line
// for each step of the channel's removal that failed, the line
// "<why>: removed its job channel (key <key>), its markers and <n> page and
// plane files", and one "remove(<name>);" line per file removed.
void removeJobLeftovers(JobChannel& channel, const std::string& workspace, const std::string& jobId, int key,
                        const char* tag, const std::string& why);
