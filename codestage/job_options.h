// The job's options and the PPD choices codestage acts on.
#pragma once

#include <string>

#include "codestage_job.h"

// Effect of one marked PPD choice on the job's choices. Returns false for a
// keyword that codestage does not act on.
bool applyChoice(CodestageJob& job, const std::string& keyword, const std::string& choice);

// 0 when the option text begins with "media=B5", 1 otherwise.
int mediaFlagOf(const char* options);

// Reads argument 5 and the PPD named by the PPD variable into the job: page
// size name, Duplex, Resolution, ShrinkMode, WatermarkOptions, GammaDarkness,
// and logs every choice found. Chooses the watermark file when one is
// requested. Returns false when the option text cannot be parsed (the job
// then ends).
bool readJobOptions(CodestageJob& job, const char* options);
