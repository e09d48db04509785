// The ends of a ripstage job, each run from the filter's main line.
//
// - A job that ran to its end (finishJob): for a failed one, whatever was not
//   announced yet is announced so that codestage and sendstage can end; then
//   the spool file is removed, and, when no other stage holds the job channel
//   (ripstage ran alone: ripstage_alone.h), the channel, the page files and
//   both markers; else the ripstage marker.
// - A job that was stopped (stopJob), after JobStopped has unwound the job to
//   the main line (Ghostscript, its pipes and descriptors already ended by
//   their owners on the way):
//   cancelled by CUPS (a termination signal): the signal line, the spool file
//   and the marker removed, the cancel program run (a further signal ends
//   it; the job channel's removal, which comes with a cancellation, does
//   not); status 0.
//   over, because sendstage has removed the job channel: the spool file and
//   the marker removed; status 0.
#pragma once

#include "cancellation.h"
#include "render_plan.h"

struct RipJob;

// The exit status of a job that ran to its end: 1 for a failed job, else 0.
// A cancellation point (throws JobStopped) while it waits to learn whether
// another stage takes part.
int finishJob(RipJob& job, JobEnd end);

// The exit status of a stopped job: 0.
int stopJob(RipJob& job, StopCause cause);
