// The ripstage filter from start to end: device URI, job options, print log
// head, workspace and markers, spooling, job channel, geometry, the
// Ghostscript run and the clean-up. Returns the exit status: 0 for a rendered
// job and one that sendstage ended, 1 for a job that cannot be printed (with
// its ERROR line for CUPS) and for a device the driver cannot drive.
#pragma once

int runRipstage(int argc, char** argv);
