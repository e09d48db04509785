// Process-wide state of ripstage: the job, its paths, the PPD choices, the
// spool file and the Ghostscript child. Everything the termination handler
// reads is here, in texts changed only while SIGTERM is blocked and in atomic
// integers, so that the handler needs no allocation.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>

#include "cancel_program.h"
#include "install_paths.h"
#include "job_channel.h"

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
extern bool pagesTurnedByFilter;  // the job asks for landscape: pstops or pdftopdf has turned the pages

// The temporary directory of the spool file, chosen at the first need; empty before.
extern std::string tempDirPth;

// Paths set at start.
extern std::string gsfilePth;     // install dir + "Ghostscript/bin/gs"
extern std::string workspacePth;  // the job workspace
extern std::string psfilePth;     // workspace + job id + "-printfile.ps"

// A path the termination handler reads. Any length; it is changed only with
// SIGTERM blocked, so the handler never sees it half written.
class HandlerPath {
 public:
  void set(const std::string& path);
  void clear() { set(std::string()); }
  bool empty() const { return text_.empty(); }
  const char* c_str() const { return text_.c_str(); }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// The spool file while it exists on disk (also before its final rename), so
// that every way out can remove it.
extern HandlerPath currentFile;

// The ripstage marker (empty before the job id is known) and the cancel
// program of this job, prepared for the termination handler.
extern HandlerPath ripMarkerPth;
extern CancelCommand cancelCommand;

// The Ghostscript child running now (page count or rendering), 0 when none.
extern volatile std::sig_atomic_t ghostscriptPid;

// Job channel items announced so far, so that an early end announces the rest once.
struct Announcements {
  bool channelReady = false;
  bool copies = false;
  bool pageCount = false;
  bool size = false;
};
extern Announcements announced;

// This job's channel, opened by openJobChannel().
extern JobChannel jobChannel;
