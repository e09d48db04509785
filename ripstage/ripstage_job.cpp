/*
 * Builds a job whose token also says stop once its announced channel is gone.
 */
#include "ripstage_job.h"

RipJob::RipJob() : token([this] { return announced.channelReady && channel.gone(); }) {}
