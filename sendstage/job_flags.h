// What the outcomes of the printer commands mean for the job: the main loop
// sets the protocol flags (and keeps the record of a refused fingerprint)
// from the values the commands return, right after each command.
#pragma once

#include "exchange.h"
#include "job_commands.h"
#include "raster_transfer.h"
#include "send_job.h"

// Flag_Lock as the lock loop left it; Flag_communication after six unanswered
// lock queries; a fingerprint refused six times goes into the job's line of
// the printer state file.
void noteOutcome(SendJob& job, LockOutcome outcome);
// Flag_CancelJob and Flag_communication.
void noteOutcome(SendJob& job, const FlagNews& news);
// The same, and Flag_ResendJob: set when the printer asks for the plane data,
// cleared when it accepts the page, kept when it does not answer or cancels.
void noteOutcome(SendJob& job, const PageEnd& end);
// The same, and Flag_Lock when the printer said it is locked for the job.
void noteOutcome(SendJob& job, const PollEnd& end);

// Puts the fingerprint failure into the job's line of the printer state file.
void recordFingerprintFailure(const SendJob& job);
