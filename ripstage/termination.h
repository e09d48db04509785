// Cancellation by CUPS (SIGTERM) and every way out of ripstage.
//
// The termination handler uses async-signal-safe calls only: it ends the
// Ghostscript child, removes the spool file and the ripstage marker through
// the paths prepared in ripstage_state.h, runs the prepared cancel command and
// leaves with _exit(0).
#pragma once

#include <signal.h>

#include <string>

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

// The normal clean-up after the Ghostscript run: removes the spool file and
// the ripstage marker.
void removeSpoolAndMarker();

// Ends ripstage after an error that stops the job. In the main process the
// spool file and the marker are removed and whatever copies, page count and
// size were not yet announced are announced, so that the other stages end
// with nothing printed; in a forked child only the child ends. Status 0.
[[noreturn]] void endRipstage(const std::string& reason);
