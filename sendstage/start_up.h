// The first steps of sendstage: the log, the connection kind, the arguments.
#pragma once

#include <string>

struct SendJob;

// Standard error without buffering, announced in the log.
void makeStderrUnbuffered();

// Sets the job's device_type from DEVICE_URI and logs it (a network URI without its user
// information, which may carry a password). False for a URI of a backend the
// driver cannot drive (ipp, lpd, dnssd, ...): CUPS then gets the ERROR line
// that names its scheme, and the job ends before anything is done.
bool readDeviceUri(SendJob& job);

// The device URI without the user information in front of the host.
std::string uriWithoutUserInfo(const std::string& uri);

// Logs the start time.
void logStartTime();

// Takes the filter arguments (queue, job id, user, title, copies, options
// [, file]) into the job and builds its paths. False when the arguments are
// too few to name a job.
bool takeArguments(SendJob& job, int argc, char* argv[]);
