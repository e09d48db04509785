// The end of ripstage and codestage, as sendstage sees it at the end of a job.
#pragma once

// How long the end of a job waits at most for ripstage and codestage to end.
inline constexpr double STAGES_END_WAIT = 30;  // seconds

// Waits until ripstage and codestage have ended (their markers are gone), at
// most `limit` seconds. Once sendstage has removed the job channel they stop
// at their next look at it. A termination signal meanwhile runs the
// cancellation at once.
void waitForOtherStages(double limit = STAGES_END_WAIT);

// Removes the page and plane files of this job that no stage will take any
// more: pages after the job ended early, pages never sent.
void removeLeftoverPages();
