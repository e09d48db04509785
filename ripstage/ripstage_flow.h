// The ripstage filter from start to end: device URI, job options, print log
// head, workspace and markers, spooling, job channel, geometry, the
// Ghostscript rendering run (with a PDF's page count run beside it) and the
// clean-up. Returns the exit status: 0 for a rendered job, a cancelled one
// and one that sendstage ended, 1 for a job that cannot be printed (with its
// ERROR line for CUPS) and for a device the driver cannot drive.
//
// A termination signal is only recorded. Every wait of the job consults the
// job's token; when it says stop, JobStopped unwinds the job to this main
// line, which runs the end steps of a stopped job (job_end.h).
#pragma once

int runRipstage(int argc, char** argv);
