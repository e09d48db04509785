#include "ghostscript_search.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "cups_log.h"
#include "ripstage_tags.h"

namespace {

// The first "gs" of PATH that is a regular file. False when there is none or
// when one cannot be examined (then failed is set and the ERROR line written).
bool fromPath(const char* pathList, std::string& program, bool& failed) {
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
    logLine("ERROR: Ghostscript could not be looked for in %s (%s), most likely a directory of PATH cannot be "
            "searched\n",
            escapeControl(dir).c_str(), std::strerror(error));
    failed = true;
    return false;
  }
  return false;
}

}  // namespace

bool findGhostscriptProg(const std::string& gsfilePth, std::string& program) {
  struct stat st;
  if (!gsfilePth.empty() && stat(gsfilePth.c_str(), &st) == 0) {
    program = gsfilePth;
    logLine("%s ghost script in driver %s is exist\n", RIP_TAG, escapeControl(gsfilePth).c_str());
    return true;
  }
  const char* named = std::getenv("GHOSTSCRIPT");
  if (named != nullptr) {
    program = named;
    return true;
  }
  const char* pathList = std::getenv("PATH");
  bool failed = false;
  if (pathList != nullptr && fromPath(pathList, program, failed)) return true;
  if (failed) return false;
  program = "/usr/bin/gs";
  return true;
}
