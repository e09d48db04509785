// The signal handlers of sendstage.
#pragma once

// Installs the recorder of the termination signal (common/cancellation.h: it
// only records; the job's waits and commands then stop at their next
// cancellation point) and the handlers that only log the broken-pipe,
// continue and hang-up signals. None restarts an interrupted call.
void installSignalHandlers();
