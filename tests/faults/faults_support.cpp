/*
 * Gives tests their own job ids and judges what a job left behind. The searches over status lines
 * and transcripts replay the lines in order and keep only the state reached at the end. The
 * channel and directory helpers ask System V IPC and the file system directly, with the job id as
 * IPC key or file name prefix.
 */
#include "faults_support.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

extern char** environ;

namespace faults {

int nextJobId() {
  static std::atomic<int> counter{0};
  // A process draws from a block of 64 ids chosen by its process id: 1234 gives 178976 to 179039.
  // The modulo keeps the largest id at 64099999, well inside an int.
  return 100000 + (static_cast<int>(getpid()) % 1000000) * 64 + (counter++ % 64);
}

bool isBackendReason(const std::string& line) { return line.rfind("STATE: +cups-", 0) == 0; }

std::vector<std::string> reasonsLeft(const std::vector<std::string>& statusLines) {
  const std::string added = "STATE: +";
  const std::string removed = "STATE: -";
  std::vector<std::string> left;
  for (const std::string& line : statusLines) {
    if (line.rfind(added, 0) == 0) {
      if (isBackendReason(line)) continue;
      const std::string reason = line.substr(added.size());
      // A reason added twice is held once, so a single later removal clears it.
      if (std::find(left.begin(), left.end(), reason) == left.end()) left.push_back(reason);
    } else if (line.rfind(removed, 0) == 0) {
      const std::string reason = line.substr(removed.size());
      left.erase(std::remove(left.begin(), left.end(), reason), left.end());
    }
  }
  return left;
}

namespace {

int statusCode(const std::string& reply) {
  std::size_t at = reply.find_first_not_of(" \t");
  if (at == std::string::npos) return 0;
  // atoi stops at a comma, so "0004" gives 4 and "2001,2001,0002" gives 2001.
  return std::atoi(reply.substr(at, 4).c_str());
}

}  // namespace

bool lockedAtTheEnd(const std::vector<std::string>& transcriptLines) {
  bool locked = false;
  std::string lastQuery;
  std::string lateQuery;
  const std::string lateNote = "# late reply to ";
  for (const std::string& line : transcriptLines) {
    if (line.rfind("> ", 0) == 0) {
      const std::string command = line.substr(2);
      if (!command.empty() && command.back() == '?') lastQuery = command;
      // This command has no question mark, yet replies to it must not be paired with the query
      // before it.
      if (command == "Event=EndOfPage;") lastQuery = command;
    } else if (line.rfind(lateNote, 0) == 0) {
      lateQuery = line.substr(lateNote.size(), line.find(" after ") - lateNote.size());
    } else if (line.rfind("< ", 0) == 0) {
      const std::string query = lateQuery.empty() ? lastQuery : lateQuery;
      // A late note covers one reply; the next one belongs to the last query again.
      lateQuery.clear();
      const int code = statusCode(line.substr(2));
      if (query == "LockPrinter?" && (code == 2 || code == 6244)) locked = true;
      if (query == "UnlockPrinter?" && (code == 3 || code == 1002)) locked = false;
      if (code == 4) locked = false;
    }
  }
  return locked;
}

// Size 0 without IPC_CREAT makes both calls lookups, so asking does not create a channel.
bool channelExists(int jobId) { return semget(jobId, 0, 0) >= 0 || shmget(jobId, 0, 0) >= 0; }

void removeChannel(int jobId) {
  const int sem = semget(jobId, 0, 0);
  if (sem >= 0) semctl(sem, 0, IPC_RMID);
  const int shm = shmget(jobId, 0, 0);
  if (shm >= 0) shmctl(shm, IPC_RMID, nullptr);
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(dir.c_str()), closedir);
  if (!listing) return names;
  while (dirent* entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> jobFilesIn(const std::string& dir, const std::string& jobText) {
  std::vector<std::string> names = filesIn(dir);
  // The dash keeps job 12 from claiming the files of job 123.
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](const std::string& name) { return name.rfind(jobText + "-", 0) != 0; }),
              names.end());
  return names;
}

}  // namespace faults
