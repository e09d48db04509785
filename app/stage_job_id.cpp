#include "stage_job_id.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "job_channel.h"
#include "workspace.h"

namespace {

constexpr long kFirstId = 1000000000;      // a scheduler's ids stay far below
constexpr long kIdsPerProcess = 10000;
constexpr long kProcessRanges = 100000;    // kFirstId + ranges * ids stays below 2^31

// Each stage marker and the common function that removes it.
struct MarkerRemoval {
  const char* stage;
  void (*remove)(const char* jobid, const char* workspace);
};
constexpr MarkerRemoval kMarkers[] = {{"ripstage", deletePipeFile_jid}, {"codestage", deletePipeFile}};

std::mutex idMutex;
long nextId = 0;

}  // namespace

std::string allocateStageJobId() {
  std::lock_guard<std::mutex> lock(idMutex);
  const long first = kFirstId + (static_cast<long>(getpid()) % kProcessRanges) * kIdsPerProcess;
  if (nextId < first || nextId >= first + kIdsPerProcess) nextId = first;
  for (long tried = 0; tried < kIdsPerProcess; ++tried) {
    const long id = nextId;
    nextId = (nextId + 1 < first + kIdsPerProcess) ? nextId + 1 : first;
    if (!channelKeyInUse(static_cast<int>(id))) return std::to_string(id);
  }
  // Every id of the range is taken: the last one is used again.
  return std::to_string(nextId);
}

int removeJobLeftovers(const std::string& workspace, const std::string& jobId) {
  int removed = static_cast<int>(removeJobPageAndPlaneFiles(workspace, jobId).size());
  for (const MarkerRemoval& marker : kMarkers) {
    if (!markerExists(jobId.c_str(), workspace.c_str(), marker.stage)) continue;
    marker.remove(jobId.c_str(), workspace.c_str());
    ++removed;
  }
  const int key = std::atoi(jobId.c_str());
  const int sem = semget(key, 0, 0);
  if (sem >= 0 && semctl(sem, 0, IPC_RMID) == 0) ++removed;
  const int shm = shmget(key, 0, 0);
  if (shm >= 0 && shmctl(shm, IPC_RMID, nullptr) == 0) ++removed;
  return removed;
}
