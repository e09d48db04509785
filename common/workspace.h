// The job workspace: file names of every kind, stage markers, and workspace creation.
//
// Every name is the workspace directory W, the job id text J, a hyphen, a fixed
// word and, for page and plane files, the page number and an extension:
//   page file     W J-printfileNNN.ppm  ("%03d")
//   black plane   W J-outredelsejbgN.jbg ("%d")
//   red plane     W J-outredjbgN.jbg
//   markers       W J-ripstage, W J-codestage
// Workspace files are opened without following symbolic links.
#pragma once

#include <functional>
#include <string>
#include <vector>

std::string pageFilePath(const std::string& workspace, const std::string& jobId, int page);
std::string blackPlanePath(const std::string& workspace, const std::string& jobId, int page);
std::string redPlanePath(const std::string& workspace, const std::string& jobId, int page);
std::string markerPath(const std::string& workspace, const std::string& jobId, const char* stage);

// Appends a final slash when the directory has none.
std::string withSlash(const std::string& dir);

// Both markers of the job: first the ripstage marker, then the codestage marker.
void createPipeFile_jid(const char* jobid, const char* workspace);
// Removes the ripstage marker if it exists.
void deletePipeFile_jid(const char* jobid, const char* workspace);
// Removes the codestage marker if it exists.
void deletePipeFile(const char* jobid, const char* workspace);
// True while the marker of stage ("ripstage" or "codestage") exists.
bool markerExists(const char* jobid, const char* workspace, const char* stage);

// Makes sure the workspace exists: missing levels 0755, the workspace itself 0700.
void checkTmpfile(const char* workspace);

// open(2) of a workspace file that never follows a symbolic link (O_NOFOLLOW, O_CLOEXEC).
int openNoFollow(const std::string& path, int flags, int mode = 0600);

// True for "<jobId>-printfile<digits>.ppm", "<jobId>-outredelsejbg<digits>.jbg"
// and "<jobId>-outredjbg<digits>.jbg".
bool isJobPageOrPlaneFile(const std::string& name, const std::string& jobId);
// Removes every page and plane file of jobId from the workspace (symbolic
// links themselves, never what they point to); the names removed.
std::vector<std::string> removeJobPageAndPlaneFiles(const std::string& workspace, const std::string& jobId);
// Removes every workspace entry whose name `which` accepts (symbolic links
// themselves, never what they point to); the names removed.
std::vector<std::string> removeWorkspaceFiles(const std::string& workspace,
                                              const std::function<bool(const std::string&)>& which);

// True when text is a positive decimal number without sign or blanks.
bool isJobIdText(const char* text);
