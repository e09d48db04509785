// Where the driver lives: the install directory and the job workspace under it.
//
// Both are fixed at build time ("/opt/apps/vorn-vornlaser/bin/" and its
// "tmp/printfiles/"). The environment variable VORNLASER_INSTALL_DIR, when set,
// replaces the install directory for every stage, and the workspace follows it.
// Every other path of the driver (state files, print log, cancel program, the
// driver's own Ghostscript, watermark images) is built from installDir().
#pragma once

#include <string>

// The install directory, always ending with a slash.
std::string installDir();

// The job workspace: installDir() followed by "tmp/printfiles/".
std::string workspaceDir();

// installDir() followed by name, for example installPath("ravlen_print_log").
std::string installPath(const std::string& name);

// The diagnostic tags of the three programs.
inline constexpr const char* RIPSTAGE_TAG = "DEBUG:[VORN-KR730DN][ripstage]";
inline constexpr const char* CODESTAGE_TAG = "DEBUG:[VORN-KR730DN][codestage]";
inline constexpr const char* SENDSTAGE_TAG = "DEBUG:[VORN-KR730DN][sendstage]";
