// The ripstage filter from start to end: job options, print log head,
// workspace and markers, spooling, job channel, geometry, the Ghostscript run
// and the clean-up. Returns the exit status, 0 on every path.
#pragma once

int runRipstage(int argc, char** argv);
