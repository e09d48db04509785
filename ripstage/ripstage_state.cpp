/*
 * Holds the job's shared state and its start values, such as resolution choice 2 and shrink mode
 * 1.
 */
#include "ripstage_state.h"

#include "termination.h"

int device_type = 0;
std::string JobIdChar;
int JobId = 0;
int resolutionChoice = 2;
int shrinkMode = 1;
std::string paperSize;
bool pagesTurnedByFilter = false;
std::string tempDirPth;
std::string gsfilePth;
std::string workspacePth;
std::string psfilePth;
HandlerPath currentFile;
HandlerPath ripMarkerPth;
CancelCommand cancelCommand;
volatile std::sig_atomic_t ghostscriptPid = 0;
Announcements announced;
JobChannel jobChannel;

void HandlerPath::set(const std::string& path) {
  // Assignment may reallocate the text, so SIGTERM waits until the new one is whole.
  TermSignalBlock block;
  text_ = path;
}
