// The end of ripstage and codestage, as sendstage sees it at the end of a job.
#pragma once

#include <chrono>

struct SendJob;

// How long the end of a job waits at most for ripstage and codestage to end.
inline constexpr std::chrono::seconds STAGES_END_WAIT{30};

// Waits until ripstage and codestage have ended (their markers are gone), at
// most limit. Once sendstage has removed the job channel they stop at their
// next look at it. A cancellation point while it waits.
void waitForOtherStages(const SendJob& job, std::chrono::milliseconds limit = STAGES_END_WAIT);

// Removes the page and plane files of this job that no stage will take any
// more: pages after the job ended early, pages never sent.
void removeLeftoverPages(const SendJob& job);
