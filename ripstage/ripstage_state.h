// Process-wide state of ripstage: the job, its paths, the PPD choices, the
// spool file and the Ghostscript child. Everything the termination handler
// reads is here, kept in plain arrays and atomic integers so that the handler
// needs no allocation.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>

#include "cancel_program.h"
#include "install_paths.h"

// The tag of ripstage's debug lines, and the short form that other lines and
// the job channel operations carry.
inline constexpr const char* RIP_DEBUG = RIPSTAGE_TAG;
inline constexpr const char* RIP_TAG = "[VORN-KR730DN][ripstage]";

// Connection kind from DEVICE_URI: 1 USB, 2 network socket, 0 neither.
extern int device_type;

// Job identity.
extern std::string JobIdChar;  // job id argument as text
extern int JobId;              // the same, converted with atoi

// PPD choices.
extern int resolutionChoice;   // 2 (600 dpi), 3 (300), 4 (200), 5 (1200*600: 600)
extern int shrinkMode;         // 1 .. 14
extern std::string paperSize;  // name of the marked page size, empty when none

// The temporary directory of the spool file, chosen at the first need; empty before.
extern std::string tempDirPth;

// Paths set at start.
extern std::string gsfilePth;     // install dir + "Ghostscript/bin/gs"
extern std::string workspacePth;  // the job workspace
extern std::string psfilePth;     // workspace + job id + "-printfile.ps"

// The spool file while it exists on disk (also before its final rename), so
// that every way out can remove it. Written with SIGTERM blocked.
inline constexpr std::size_t CURRENT_FILE_SIZE = 8192;
extern char currentFile[CURRENT_FILE_SIZE];

// Prepared for the termination handler, written with SIGTERM blocked.
extern char ripMarkerPth[4096];     // the ripstage marker, empty before the job id is known
extern CancelCommand cancelCommand; // the cancel program of this job

// The Ghostscript child running now (page count or rendering), 0 when none.
extern volatile std::sig_atomic_t ghostscriptPid;

// The process that runs the main flow; a fatal error in a forked child ends only the child.
extern pid_t ripstageMainPid;

// Job channel items announced so far, so that an early end announces the rest once.
struct Announcements {
  bool channelReady = false;
  bool copies = false;
  bool pageCount = false;
  bool size = false;
};
extern Announcements announced;

// Copies a text into one of the fixed arrays above, cut to fit.
void setFixedText(char* target, std::size_t size, const std::string& text);
