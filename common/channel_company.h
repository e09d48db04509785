// Who else holds a job's channel at the end of a stage.
//
// CUPS runs ripstage, codestage and sendstage together, and sendstage alone
// removes the job channel when the job is over. An offline conversion
// (cupsfilter with our PPD) or a chain cut short runs without sendstage: the
// stage that ends last must then remove the channel itself, or the job id's
// key stays taken by objects a later job of that id cannot use. sendstage
// keeps the channel's block attached from the moment it has the channel to
// the end of the job, however long it waits for the printer, so the block's
// attachment count tells whether it takes part.
#pragma once

#include <chrono>

#include "cancellation.h"
#include "job_channel.h"

// How long a stage at its end, alone with the channel, waits for another
// stage to attach before it takes the job to have none, and how often it
// looks meanwhile. The other stages started with it: a whole conversion (or
// rendering) has passed before this wait begins, so only a machine loaded far
// beyond its means makes a stage attach later.
inline constexpr std::chrono::milliseconds kCompanyGrace{5000};
inline constexpr std::chrono::milliseconds kCompanyPoll{100};

enum class ChannelCompany {
  Gone,    // the channel has been removed: the job is over
  Shared,  // more processes than `own` have the block attached
  Alone,   // for the whole grace period nobody beyond `own` had it attached
};

// Watches channel for up to grace, looking every poll: Gone once its semaphore
// set is removed, Shared as soon as more than `own` processes have its block
// attached, Alone when neither happened before grace ran out. A process that
// attaches late (a stage still starting on a loaded machine) has the whole
// grace period to do so. A cancellation point (throws JobStopped).
ChannelCompany watchChannelCompany(const JobChannel& channel, const StopToken& stop, int own,
                                   std::chrono::milliseconds grace, std::chrono::milliseconds poll);
