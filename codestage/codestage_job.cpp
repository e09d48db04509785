#include "codestage_job.h"

#include <cstdlib>

CodestageJob::CodestageJob(const std::string& jobIdText)
    : JobIdChar(jobIdText),
      JobId(std::atoi(jobIdText.c_str())),
      stop([this] { return channel.has_value() && channel->gone(); }) {}
