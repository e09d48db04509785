#include "ripstage_state.h"

#include <cstring>

int device_type = 0;
std::string JobIdChar;
int JobId = 0;
int resolutionChoice = 2;
int shrinkMode = 1;
std::string paperSize;
std::string tempDirPth;
std::string gsfilePth;
std::string workspacePth;
std::string psfilePth;
char currentFile[CURRENT_FILE_SIZE] = {};
char ripMarkerPth[4096] = {};
CancelCommand cancelCommand;
volatile std::sig_atomic_t ghostscriptPid = 0;
pid_t ripstageMainPid = 0;
Announcements announced;

void setFixedText(char* target, std::size_t size, const std::string& text) {
  std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}
