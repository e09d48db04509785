// ravlen_cancel_job WORKSPACE JOBID
//
// Removes every file of job JOBID from the job workspace: page files, plane
// files, stage markers and anything else named "JOBID-..." there. Refuses a job
// id that is not a positive decimal number and any directory other than the
// configured workspace. Entries are unlinked by name inside the directory, so a
// symbolic link is removed itself and never followed; directories are skipped.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cups_log.h"
#include "install_paths.h"
#include "workspace.h"

namespace {

int refuse(const std::string& why) {
  std::fprintf(stderr, "ravlen_cancel_job: %s\n", why.c_str());
  return 2;
}

std::string resolved(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) != nullptr ? std::string(real) : std::string();
}

// Removes the entries of dir whose names begin with prefix. Returns the number of failures.
int removeJobFiles(int dir, const std::string& prefix) {
  DIR* listing = fdopendir(dir);
  if (listing == nullptr) return 1;
  int failures = 0;
  while (dirent* entry = readdir(listing)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    struct stat st{};
    if (fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    if (unlinkat(dir, entry->d_name, 0) != 0 && errno != ENOENT) {
      const char* why = std::strerror(errno);
      std::fprintf(stderr, "ravlen_cancel_job: cannot remove %s: %s\n", escapeControl(entry->d_name).c_str(), why);
      ++failures;
    }
  }
  closedir(listing);
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return refuse("usage: ravlen_cancel_job WORKSPACE JOBID");
  const std::string jobId = argv[2];
  if (!isJobIdText(jobId.c_str())) return refuse("the job id is not a positive decimal number");
  const std::string given = resolved(argv[1]);
  const std::string configured = resolved(workspaceDir());
  if (given.empty() || configured.empty() || given != configured) {
    return refuse("not the configured workspace: " + escapeControl(argv[1]));
  }
  int dir = open(configured.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return refuse("cannot open the workspace: " + std::string(std::strerror(errno)));
  return removeJobFiles(dir, jobId + "-") == 0 ? 0 : 1;
}
