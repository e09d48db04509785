#include "job_channel.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "cups_log.h"

namespace {

constexpr int CHANNEL_PERMS = 0600;
constexpr int MUTEX_SEM = 2;
constexpr int RING_FREE_SEM = 0;
constexpr int RING_WAITING_SEM = 1;
// How long a re-initialisation waits for a set-up in progress: a set-up takes
// microseconds; a set whose creator died before its set-up stays locked.
constexpr int MUTEX_TAKEOVER_MS = 2000;

// The fourth argument of semctl.
union SemArg {
  int val;
  semid_ds* buf;
  unsigned short* array;
};

// The semaphores of each kind: the one a put waits on (free) and the one a take waits on (waiting).
struct KindSems {
  int free;
  int waiting;
};

bool kindSems(int kind, KindSems* out) {
  switch (kind) {
    case KIND_SIZE: *out = {5, 6}; return true;
    case KIND_COPIES: *out = {3, 4}; return true;
    case KIND_FILE: *out = {RING_FREE_SEM, RING_WAITING_SEM}; return true;
    case KIND_PAGES: *out = {7, 8}; return true;
    default: return false;
  }
}

// Initial values, in the order they are set; semaphore 2 is set last, separately.
struct SemInit {
  int number;
  int value;
};
constexpr SemInit SEM_INIT[] = {{0, N_BUFFER}, {1, 0}, {3, 1}, {4, 0}, {5, 1}, {6, 0}, {7, 1}, {8, 0}};

void logSysError(const char* tag, const char* what) {
  int e = errno;
  logLine("%s %s error, the errno=%d, the info: %s\n", tag, what, e, std::strerror(e));
  errno = e;
}

// ---- The semaphore set and the segment ------------------------------------

// Both objects of a channel must belong to this user (owner and creator), be
// closed to everybody else and have the sizes of a job channel.
bool ownedByMe(const ipc_perm& perm) {
  uid_t me = geteuid();
  return perm.uid == me && perm.cuid == me && (perm.mode & 0077) == 0;
}

bool checkSemSet(int id, int count, const char* what, const char* tag) {
  semid_ds ds{};
  SemArg arg{};
  arg.buf = &ds;
  if (semctl(id, 0, IPC_STAT, arg) < 0) {
    int e = errno;
    logLine("%s semctl(%s) IPC_STAT error, the errno=%d, the info: %s\n", tag, what, e, std::strerror(e));
    errno = e;
    return false;
  }
  if (!ownedByMe(ds.sem_perm) || ds.sem_nsems != static_cast<unsigned long>(count)) {
    logLine("%s semget(%s) refused: the semaphore set belongs to uid %d (creator %d), mode %o, %lu semaphores\n", tag,
            what, static_cast<int>(ds.sem_perm.uid), static_cast<int>(ds.sem_perm.cuid),
            static_cast<unsigned>(ds.sem_perm.mode & 0777), static_cast<unsigned long>(ds.sem_nsems));
    errno = EACCES;
    return false;
  }
  return true;
}

bool checkSegment(int id, std::size_t size, const char* tag) {
  shmid_ds ds{};
  if (shmctl(id, IPC_STAT, &ds) < 0) {
    int e = errno;
    logLine("%s shmctl(createshm) IPC_STAT error, the errno=%d, the info: %s\n", tag, e, std::strerror(e));
    errno = e;
    return false;
  }
  if (!ownedByMe(ds.shm_perm) || ds.shm_segsz != size) {
    logLine("%s shmget(createshm) refused: the segment belongs to uid %d (creator %d), mode %o, %lu bytes\n", tag,
            static_cast<int>(ds.shm_perm.uid), static_cast<int>(ds.shm_perm.cuid),
            static_cast<unsigned>(ds.shm_perm.mode & 0777), static_cast<unsigned long>(ds.shm_segsz));
    errno = EACCES;
    return false;
  }
  return true;
}

// Gets the semaphore set of key with count semaphores, creating it if needed.
int createsem(int key, int count, const char* tag) {
  int id = semget(key, count, IPC_CREAT | IPC_EXCL | CHANNEL_PERMS);
  if (id >= 0) return id;
  if (errno == EEXIST) {
    id = semget(key, count, CHANNEL_PERMS);
    if (id >= 0) {
      if (checkSemSet(id, count, "createsem", tag)) return id;
      return -1;
    }
  }
  logSysError(tag, "semget(createsem)");
  return -1;
}

// Opens the existing semaphore set of key.
int opensem(int key, const char* tag) {
  int id = semget(key, 0, CHANNEL_PERMS);
  if (id < 0) {
    logSysError(tag, "semget(opensem)");
    return -1;
  }
  return checkSemSet(id, CHANNEL_SEMS, "opensem", tag) ? id : -1;
}

// Gets the segment of key with size bytes, creating it if needed.
int createshm(int key, std::size_t size, const char* tag) {
  int id = shmget(key, size, IPC_CREAT | IPC_EXCL | CHANNEL_PERMS);
  if (id >= 0) return id;
  if (errno == EEXIST) {
    id = shmget(key, 0, CHANNEL_PERMS);
    if (id >= 0) {
      if (checkSegment(id, size, tag)) return id;
      return -1;
    }
  }
  logSysError(tag, "shmget(createshm)");
  return -1;
}

int setsem(int set, int number, int value, const char* tag) {
  SemArg arg{};
  arg.val = value;
  if (semctl(set, number, SETVAL, arg) < 0) {
    logSysError(tag, "semctl(setsem)");
    return -1;
  }
  return 1;
}

// One semaphore operation; SEM_UNDO only for the mutual exclusion.
int semOp(int set, int number, int delta, const struct timespec* timeout) {
  sembuf op{};
  op.sem_num = static_cast<unsigned short>(number);
  op.sem_op = static_cast<short>(delta);
  op.sem_flg = number == MUTEX_SEM ? SEM_UNDO : 0;
  return timeout != nullptr ? semtimedop(set, &op, 1, timeout) : semop(set, &op, 1);
}

int waitSem(int set, int number, const char* tag) {
  if (semOp(set, number, -1, nullptr) < 0) {
    logSysError(tag, "semop(waitSem)");
    return -1;
  }
  return 0;
}

// As waitSem, but gives up after timeoutMs milliseconds: -1 with errno EAGAIN, and no diagnostic.
int waitSemTimed(int set, int number, int timeoutMs, const char* tag) {
  struct timespec timeout{};
  timeout.tv_sec = timeoutMs / 1000;
  timeout.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (semOp(set, number, -1, &timeout) < 0) {
    if (errno != EAGAIN) logSysError(tag, "semop(waitSem)");
    return -1;
  }
  return 0;
}

int sigSem(int set, int number, const char* tag) {
  if (semOp(set, number, 1, nullptr) < 0) {
    logSysError(tag, "semop(sigSem)");
    return -1;
  }
  return 0;
}

// The wait for an item of a kind, bounded by timeoutMs when it is not negative.
int waitKind(int set, int number, int timeoutMs, const char* tag) {
  return timeoutMs < 0 ? waitSem(set, number, tag) : waitSemTimed(set, number, timeoutMs, tag);
}

bool badJobId(int jobid, const char* tag) {
  if (jobid > 0) return false;
  logLine("%s the job id %d is not a positive number, no job channel is set up\n", tag, jobid);
  return true;
}

// ---- The block: header fields and ring places ------------------------------

// The number atoi makes of text, without its undefined behaviour on overflow.
int numberOf(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool isNotice(const char* text) { return std::strncmp(text, CONVERT_END, std::strlen(CONVERT_END)) == 0; }

// The attached block as the put and take steps see it; they run while
// semaphore 2 is held.
class Block {
 public:
  explicit Block(char* base) : base_(base) {}

  int& field(int offset) const { return *reinterpret_cast<int*>(base_ + offset); }
  char* place(int p) const { return base_ + SHM_RING + BUFSIZE * p; }
  bool empty(int p) const { return place(p)[0] == '\0'; }
  // True when ring place p holds a text that may be delivered at all.
  bool deliverable(int p) const { return place(p)[0] != '\0' && place(p)[1] != '\0'; }
  // The text of ring place p, NUL-terminated.
  std::string text(int p) const { return std::string(place(p), strnlen(place(p), BUFSIZE)); }

  // Sets the five header fields to 0 and clears the ring.
  void clear() const {
    for (int offset : {SHM_WRITE_INDEX, SHM_READ_INDEX, SHM_COPIES, SHM_PAGES, SHM_SIZE_FIELD}) field(offset) = 0;
    std::memset(base_ + SHM_RING, 0, static_cast<std::size_t>(N_BUFFER) * BUFSIZE);
  }

 private:
  char* base_;
};

// The first place from `from` on, going round the ring, that matches; -1 when none does.
template <typename Match>
int firstPlaceFrom(int from, Match matches) {
  for (int k = 0; k < N_BUFFER; ++k) {
    const int p = (from + k) % N_BUFFER;
    if (matches(p)) return p;
  }
  return -1;
}

// The place a kind-3 text belongs in: the place of its page number; for the
// notice "convert-end" the place after the last one written; for any other
// text without a page number the last one written.
int preferredPlace(const char* text, int pageNumber, int writeIndex) {
  if (pageNumber >= 1) return (pageNumber - 1) % N_BUFFER;
  return isNotice(text) ? (writeIndex + 1) % N_BUFFER : writeIndex;
}

// Stores one item. False when a file name found no empty ring place (nothing
// is stored then).
bool produce_send(const Block& block, const char* text, int kind, const char* tag) {
  std::string shown = escapeControl(text);
  switch (kind) {
    case KIND_SIZE:
      block.field(SHM_SIZE_FIELD) = numberOf(text);
      logLine("%s the shme pagesize=%s\n", tag, shown.c_str());
      return true;
    case KIND_COPIES:
      block.field(SHM_COPIES) = numberOf(text);
      logLine("%s the shme copies=%s\n", tag, shown.c_str());
      return true;
    case KIND_PAGES:
      block.field(SHM_PAGES) = numberOf(text);
      logLine("%s the shme pagescount=%s\n", tag, shown.c_str());
      return true;
    default: break;
  }
  int n = getpageNumber(text);
  logLine("%s get page number = %d from file name\n", tag, n);
  int& writeIndex = block.field(SHM_WRITE_INDEX);
  if (writeIndex < 0 || writeIndex >= N_BUFFER) writeIndex = 0;
  // The preferred place when it is empty, else the next empty one: a put has
  // taken a free unit of semaphore 0 first, so one is, and a text never
  // overwrites an unread one.
  const int place = firstPlaceFrom(preferredPlace(text, n, writeIndex), [&](int p) { return block.empty(p); });
  if (place < 0) {
    logLine("%s no ring place is free; nothing stored\n", tag);
    return false;
  }
  writeIndex = place;
  logLine("%s writePoint = %d\n", tag, writeIndex);
  std::memset(block.place(place), 0, BUFSIZE);
  std::memcpy(block.place(place), text, std::strlen(text));  // shorter than BUFSIZE, checked by produce()
  logLine("%s writePoint = %d , file name = %s\n", tag, writeIndex, shown.c_str());
  logLine("%s the shme fileConvert=%s\n", tag, shown.c_str());
  return true;
}

// Takes a numeric item. An item stored as 0 (put as "0" or as text without
// leading digits) is consumed as the empty text.
std::string consume_receive_number(const Block& block, int kind, const char* tag) {
  int* store = nullptr;
  switch (kind) {
    case KIND_SIZE:
      store = &block.field(SHM_SIZE_FIELD);
      logLine("%s the receive consumer size = %d\n", tag, *store);
      break;
    case KIND_COPIES:
      store = &block.field(SHM_COPIES);
      logLine("%s the receive consumer copies = %d\n", tag, *store);
      break;
    default:
      store = &block.field(SHM_PAGES);
      logLine("%s the receive consumer pagescount = %d\n", tag, *store);
      break;
  }
  if (*store != 0) {
    const std::string text = std::to_string(*store);
    *store = 0;
    return text;
  }
  logLine(kind == KIND_SIZE ? "%s consumer get the useless value, return the goods to the store\n"
                            : "%s get the useless value, return the goods to the store\n",
          tag);
  return std::string();
}

// Delivers the text of ring place p: copies it, clears the place, moves the read index past it.
std::string takePlace(const Block& block, int p) {
  const std::string text(block.place(p), strnlen(block.place(p), BUFSIZE - 1));
  std::memset(block.place(p), 0, BUFSIZE);
  block.field(SHM_READ_INDEX) = (p + 1) % N_BUFFER;
  return text;
}

// An end notice that tells a consumer waiting for page r that the page will
// never come: "convert-end" (the conversion was stopped; nothing follows), or
// "convert-end-n" with 1 <= n <= r (the conversion stopped at page n).
bool noticeApplies(const std::string& text, int r) {
  if (!isNotice(text.c_str())) return false;
  if (text == CONVERT_END) return true;
  const int n = getpageNumber(text.c_str());
  return n >= 1 && n <= r;
}

// The place holding what a consumer that expects `expected` (page r) may
// take, searched from its page's place `home` on: the expected name (in its
// own place, or in a later one when its own was taken), else an end notice
// that applies. -1 when there is none yet.
int placeToTake(const Block& block, const char* expected, int r, int home) {
  const int named = firstPlaceFrom(home, [&](int p) {
    return block.deliverable(p) && std::strncmp(block.place(p), expected, BUFSIZE) == 0;
  });
  if (named >= 0) return named;
  return firstPlaceFrom(home, [&](int p) { return block.deliverable(p) && noticeApplies(block.text(p), r); });
}

// Takes the expected file name or an end notice that applies to it. *undone
// tells that nothing was taken.
std::string consume_receive_file(const Block& block, const char* expected, const char* tag, bool* undone) {
  *undone = false;
  int& readIndex = block.field(SHM_READ_INDEX);
  if (readIndex < 0 || readIndex >= N_BUFFER) readIndex = 0;
  const int r = getpageNumber(expected);
  logLine("%s readPoint = %d\n", tag, readIndex);
  if (r >= 1) readIndex = (r - 1) % N_BUFFER;
  logLine("%s the receive consumer file name = %s\n", tag, escapeControl(block.text(readIndex)).c_str());
  const int p = placeToTake(block, expected, r, readIndex);
  if (p >= 0) {
    if (p != readIndex) logLine("%s the text for page %d is in place %d\n", tag, r, p);
    return takePlace(block, p);
  }
  logLine("%s get the useless value, return the goods to the store\n", tag);
  *undone = true;
  return std::string();
}

// True once the semaphore set `set` has been removed.
bool setRemoved(int set) {
  if (set < 0) return false;
  semid_ds ds{};
  SemArg arg{};
  arg.buf = &ds;
  return semctl(set, 0, IPC_STAT, arg) < 0 && (errno == EINVAL || errno == EIDRM);
}

}  // namespace

bool channelKeyInUse(int jobid) {
  if (jobid <= 0) return false;
  const bool set = semget(jobid, 0, 0) >= 0 || errno != ENOENT;
  const bool segment = shmget(jobid, 0, 0) >= 0 || errno != ENOENT;
  return set || segment;
}

// ---- JobChannel -------------------------------------------------------------

JobChannel::~JobChannel() { detach(); }

JobChannel::JobChannel(JobChannel&& other) noexcept
    : semid_(std::exchange(other.semid_, -1)),
      shmid_(std::exchange(other.shmid_, -1)),
      block_(std::exchange(other.block_, nullptr)) {}

JobChannel& JobChannel::operator=(JobChannel&& other) noexcept {
  if (this != &other) {
    detach();
    semid_ = std::exchange(other.semid_, -1);
    shmid_ = std::exchange(other.shmid_, -1);
    block_ = std::exchange(other.block_, nullptr);
  }
  return *this;
}

void JobChannel::detach() {
  if (block_ != nullptr) shmdt(block_);
  block_ = nullptr;
}

// Gets the segment and attaches it; results 1, -2, -3 as the set-up operations give them.
int JobChannel::attachSegment(int key, const char* tag) {
  int id = createshm(key, CHANNEL_SHM_SIZE, tag);
  if (id < 0) {
    int e = errno;
    logLine("%s the shm get error, errno = %d, reason:%s\n", tag, e, std::strerror(e));
    return -2;
  }
  shmid_ = id;
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    int e = errno;
    logLine("%s the shmat error, errno = %d, reason:%s\n", tag, e, std::strerror(e));
    return -3;
  }
  detach();
  block_ = static_cast<char*>(address);
  return 1;
}

// Sets the counting semaphores, clears the block (when it could be had) and
// releases the mutual exclusion last, so nobody reads a block half initialised.
int JobChannel::initialise(int key, const char* tag) {
  for (const SemInit& s : SEM_INIT) setsem(semid_, s.number, s.value, tag);
  int result = attachSegment(key, tag);
  if (result == 1) Block(block_).clear();
  setsem(semid_, MUTEX_SEM, 1, tag);
  return result;
}

int JobChannel::initSender(const char* tag, int key) {
  logLine("%s[sendstage]the JOBID = %d,rand number = %d\n", tag, key, key);
  int id = semget(key, CHANNEL_SEMS, IPC_CREAT | IPC_EXCL | CHANNEL_PERMS);
  const bool created = id >= 0;
  if (!created) id = createsem(key, CHANNEL_SEMS, tag);
  if (id < 0) {
    int e = errno;
    logLine("%s the sem get error, errno = %d, reason:%s\n", tag, e, std::strerror(e));
    return -1;
  }
  semid_ = id;
  // A new set's mutual exclusion starts taken, by its creator. A set that
  // already exists may be half way through another stage's set-up (which
  // would then reset what is put after this re-initialisation): it is
  // re-initialised only once its mutual exclusion is ours.
  if (!created) takeMutualExclusion(tag);
  return initialise(key, tag);
}

void JobChannel::takeMutualExclusion(const char* tag) {
  if (waitSemTimed(semid_, MUTEX_SEM, MUTEX_TAKEOVER_MS, tag) == 0) return;
  if (errno == EAGAIN) {
    logLine("%s the job channel stayed locked for %d ms: a set-up that never ended, taken over\n", tag,
            MUTEX_TAKEOVER_MS);
  }
}

int JobChannel::initReceiver(const char* tag, int key) {
  logLine("%s[sendstage](initreceiver)the JOBID = %d,rand number = %d\n", tag, key, key);
  int id = opensem(key, tag);
  if (id < 0) {
    int e = errno;
    logLine("%s the sem get error, errno = %d, reason:%s\n", tag, e, std::strerror(e));
    return -1;
  }
  semid_ = id;
  logLine("%s[sendstage](opensem)semid  = %d\n", tag, id);
  return attachSegment(key, tag);
}

int JobChannel::initsender_jid(const char* tag, int jobid) {
  if (badJobId(jobid, tag)) return -1;
  return initSender(tag, jobid);
}

int JobChannel::initsender_jid_exclusive(const char* tag, int jobid) {
  if (badJobId(jobid, tag)) return -1;
  int id = semget(jobid, CHANNEL_SEMS, IPC_CREAT | IPC_EXCL | CHANNEL_PERMS);
  if (id < 0) {
    if (errno == EEXIST) return initReceiver(tag, jobid);
    int e = errno;
    logLine("%s semget(createsem) error, the errno=%d, the info: %s\n", tag, e, std::strerror(e));
    logLine("%s the sem get error, errno = %d, reason:%s\n", tag, e, std::strerror(e));
    return -1;
  }
  logLine("%s[sendstage]the JOBID = %d,rand number = %d\n", tag, jobid, jobid);
  semid_ = id;
  return initialise(jobid, tag);
}

int JobChannel::initreceiver_jid(const char* tag, int jobid) {
  if (badJobId(jobid, tag)) return -1;
  return initReceiver(tag, jobid);
}

int JobChannel::produce(const char* text, int kind, const char* tag) {
  static const char* const WRITE_LINES[] = {
      nullptr,
      "%s write size = %s, to the shared memroy:\n",
      "%s write copies = %s, to the shared memroy:\n",
      "%s write filepth = %s, to the shared memroy:\n",
      "%s write pagescount = %s, to the shared memroy:\n",
  };
  KindSems sems{};
  if (text == nullptr || !kindSems(kind, &sems)) return -1;
  std::size_t length = std::strlen(text);
  if (kind == KIND_FILE && length >= static_cast<std::size_t>(BUFSIZE)) {
    logLine("%s the file name is %zu bytes long, a ring place holds at most %d; nothing stored\n", tag, length,
            BUFSIZE - 1);
    return -1;
  }
  if (kind == KIND_FILE && length == 0) {
    logLine("%s an empty file name fills no ring place; nothing stored\n", tag);
    return -1;
  }
  std::string shown = escapeControl(text);
  logLine(WRITE_LINES[kind], tag, shown.c_str());
  if (block_ == nullptr) {
    logLine("%s the job channel is not attached; nothing stored\n", tag);
    return -1;
  }
  if (waitSem(semid_, sems.free, tag) < 0) return -1;
  if (waitSem(semid_, MUTEX_SEM, tag) < 0) {
    if (errno == EINTR) sigSem(semid_, sems.free, tag);  // the place stays free for the next put
    return -1;
  }
  const bool stored = produce_send(Block(block_), text, kind, tag);
  sigSem(semid_, MUTEX_SEM, tag);
  // A text that found no place gives its free unit back.
  sigSem(semid_, stored ? sems.waiting : sems.free, tag);
  return stored ? 0 : -1;
}

// Takes one item: a number of kind 1, 2 or 4, or the expected text of kind 3.
std::optional<std::string> JobChannel::take(int kind, const char* expected, const char* tag, int timeoutMs) {
  if (block_ == nullptr) return std::nullopt;
  KindSems sems{};
  if (!kindSems(kind, &sems)) return std::nullopt;
  if (waitKind(semid_, sems.waiting, timeoutMs, tag) < 0) return std::nullopt;
  if (waitSem(semid_, MUTEX_SEM, tag) < 0) {
    if (errno == EINTR) sigSem(semid_, sems.waiting, tag);  // the item stays for the next take
    return std::nullopt;
  }
  bool undone = false;
  const Block block(block_);
  std::string result = kind == KIND_FILE ? consume_receive_file(block, expected, tag, &undone)
                                         : consume_receive_number(block, kind, tag);
  sigSem(semid_, MUTEX_SEM, tag);
  // An undone take gives back the waiting unit it took; a take hands a free place back.
  sigSem(semid_, undone ? sems.waiting : sems.free, tag);
  return result;
}

std::optional<std::string> JobChannel::consume(int kind, const char* tag, int timeoutMs) {
  if (kind == KIND_FILE) return std::nullopt;  // a file name is taken only as the one expected
  return take(kind, nullptr, tag, timeoutMs);
}

std::optional<std::string> JobChannel::consume_jid(int kind, const char* expected, const char* tag, int timeoutMs) {
  return take(kind, expected != nullptr ? expected : "", tag, timeoutMs);
}

bool JobChannel::gone() const { return setRemoved(semid_); }

int JobChannel::attachments() const {
  if (shmid_ < 0) return -1;
  shmid_ds ds{};
  if (shmctl(shmid_, IPC_STAT, &ds) < 0) return -1;
  return static_cast<int>(ds.shm_nattch);
}

ChannelRemoval JobChannel::remove() {
  ChannelRemoval removal;
  if (block_ != nullptr && shmdt(block_) < 0) removal.detachError = errno;
  block_ = nullptr;
  if (semid_ >= 0 && semctl(semid_, 0, IPC_RMID) < 0) removal.semaphoreError = errno;
  semid_ = -1;
  if (shmid_ >= 0 && shmctl(shmid_, IPC_RMID, nullptr) < 0) removal.segmentError = errno;
  shmid_ = -1;
  return removal;
}

std::string channelFileName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int getpageNumber(const char* name) {
  std::size_t length = std::strlen(name);
  const char* start = length > 10 ? name + length - 10 : name;
  long long number = 0;
  for (const char* c = start; *c != '\0'; ++c) {
    if (*c >= '0' && *c <= '9') number = number * 10 + (*c - '0');
  }
  if (number > INT_MAX) number %= 1000000000LL;  // ten digits: keep the last nine
  return static_cast<int>(number);
}
