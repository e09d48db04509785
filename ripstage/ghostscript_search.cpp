#include "ghostscript_search.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "cups_log.h"
#include "ripstage_state.h"
#include "termination.h"

namespace {

bool fromPath(const char* pathList, std::string& program) {
  std::stringstream dirs(pathList);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string entry = dir + "/gs";
    struct stat st;
    if (stat(entry.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode)) {
        program = entry;
        return true;
      }
      continue;
    }
    // A PATH entry that is no directory holds no "gs" either.
    if (errno == ENOENT || errno == ENOTDIR) continue;
    int error = errno;
    std::string shown = escapeControl(entry);
    logLine("%sError looking for Ghostscript program. stat(\"%s\") returns errno %d (%s)\n", RIP_TAG,
            shown.c_str(), error, std::strerror(error));
    endRipstage("no Ghostscript program");
  }
  return false;
}

}  // namespace

void findGhostscriptProg(std::string& program) {
  struct stat st;
  if (!gsfilePth.empty() && stat(gsfilePth.c_str(), &st) == 0) {
    program = gsfilePth;
    logLine("%s ghost script in driver %s is exist\n", RIP_TAG, escapeControl(gsfilePth).c_str());
    return;
  }
  const char* named = std::getenv("GHOSTSCRIPT");
  if (named != nullptr) {
    program = named;
    return;
  }
  const char* pathList = std::getenv("PATH");
  if (pathList != nullptr && fromPath(pathList, program)) return;
  program = "/usr/bin/gs";
}
