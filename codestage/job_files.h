// The files of a job that codestage removes when it stops before the job's
// end: the page files it will not convert now, and the temporary plane files
// that page children it ended were still writing (bmp_to_jbg writes a plane
// file under its name followed by a dot and six characters, and renames it
// into place when it is whole).
#pragma once

#include <string>
#include <vector>

// True for "<jobId>-printfile<digits>.ppm".
bool isPageFileOf(const std::string& name, const std::string& jobId);
// True for "<jobId>-outredelsejbg<digits>.jbg.<six characters>".
bool isPartialPlaneFileOf(const std::string& name, const std::string& jobId);

// Removes both kinds from the workspace; the names removed.
std::vector<std::string> removeUnconvertedFiles(const std::string& workspace, const std::string& jobId);
