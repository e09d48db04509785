// The job id that the stages of one app job see.
//
// It names the job's files in the workspace and keys its System V job
// channel. The keys are machine-wide: a CUPS scheduler's jobs of the driver
// and other running instances of the app use the same key space. Each app
// process therefore takes its ids from a range of its own, far above the ids
// a scheduler hands out, and skips every id whose key is in use.
#pragma once

#include <string>

// The next free id as decimal text (a positive number below 2^31).
std::string allocateStageJobId();

// Removes what a job of this id may have left: its page and plane files, its
// stage markers and its job channel. Returns how many things were removed.
int removeJobLeftovers(const std::string& workspace, const std::string& jobId);
