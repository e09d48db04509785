/*
 * Lays out the directories, files and links that the stages expect, and can be run again at each
 * start: what exists is kept, except links, which are made anew. The helpers share one convention:
 * false means failure, with the path and system error in why, and prepareDriverTree stops at the
 * first one.
 */
#include "driver_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "unique_fd.h"

namespace {

bool makeDirectory(const std::string& path, mode_t mode, std::string& why) {
  if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return true;
  why = path + ": " + std::strerror(errno);
  return false;
}

// Every missing level of path (a directory ending with a slash).
bool makeDirectories(const std::string& path, std::string& why) {
  // Starts at 1 to skip the root. "/a/b/" makes "/a", then "/a/b"; without the closing slash the
  // last level would be left out.
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/' && !makeDirectory(path.substr(0, i), 0755, why)) return false;
  }
  return true;
}

bool ensureFile(const std::string& path, std::string& why) {
  // Without O_TRUNC the contents of an existing file stay. O_NOFOLLOW refuses a symbolic link in
  // its place.
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (fd.valid()) return true;
  why = path + ": " + std::strerror(errno);
  return false;
}

// A link to target, replacing an older link; an ordinary file of that name stays.
bool ensureLink(const std::string& path, const std::string& target, std::string& why) {
  struct stat st {};
  // lstat looks at the link itself, so one whose target is gone is found and replaced too.
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) return true;
    unlink(path.c_str());
  }
  if (symlink(target.c_str(), path.c_str()) == 0) return true;
  why = path + ": " + std::strerror(errno);
  return false;
}

}  // namespace

std::string treeWorkspace(const std::string& tree) { return tree + "tmp/printfiles/"; }

std::string treePrintLog(const std::string& tree) { return tree + "ravlen_print_log"; }

bool prepareDriverTree(const std::string& stateDir, const std::string& tree, const std::string& driverFilesDir,
                       std::string& why) {
  if (!makeDirectories(stateDir + "/", why) || !makeDirectories(tree + "tmp/", why)) return false;
  // The workspace holds the pages of jobs: for the app's user alone.
  if (!makeDirectory(treeWorkspace(tree).substr(0, treeWorkspace(tree).size() - 1), 0700, why)) return false;
  for (const char* name : {"PrinterState_ravlen", "duplexFlagInfo_ravlen"}) {
    if (!ensureFile(tree + name, why)) return false;
  }
  for (const char* name : {"ravlen_cancel_job", "WaterMark"}) {
    if (!ensureLink(tree + name, driverFilesDir + "/" + name, why)) return false;
  }
  return true;
}
