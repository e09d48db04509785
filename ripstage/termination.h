// Cancellation by CUPS (SIGTERM), and the clean-up of every end of the job.
//
// The termination handler uses async-signal-safe calls only: it ends the
// Ghostscript child, removes the spool file and the ripstage marker through
// the paths prepared in ripstage_state.h, runs the prepared cancel command and
// leaves with _exit(0).
#pragma once

#include <signal.h>

// Installs the handler for SIGTERM.
void installTerminationHandler();

// Blocks SIGTERM for its lifetime, so that state the handler reads is never
// seen half written, and a child is never forked without its id on record.
class TermSignalBlock {
 public:
  TermSignalBlock();
  ~TermSignalBlock();
  TermSignalBlock(const TermSignalBlock&) = delete;
  TermSignalBlock& operator=(const TermSignalBlock&) = delete;

 private:
  sigset_t previous_;
};

// In a freshly forked child: SIGTERM back to its default action and unblocked.
void resetTerminationInChild();

// The clean-up at every end of the job in the main flow: removes the spool
// file and the ripstage marker.
void removeSpoolAndMarker();
