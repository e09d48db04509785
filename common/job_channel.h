// The job channel: the small mailbox the three programs of one job share.
//
// One System V semaphore set of nine semaphores and one shared-memory block of
// 50 020 bytes, both under the key of the numeric job id. Three one-place
// stores hold copies, page count and expected page size; a ring of 500 places
// holds plane file names (without their directory) and end notices.
//
// A name (and the notice "convert-end-n") goes into the place of its page
// number, (n - 1) % 500, the notice "convert-end" into the place after the
// last one written; when that place holds an unread text, into the next empty
// place round the ring: semaphore 0 lets a put in only while a place is
// empty, so a text never overwrites an unread one. A take of the expected name looks in its page's place first and then
// round the ring; when the name is nowhere, an end notice that applies to the
// page is taken instead.
//
// Semaphores: 0 free ring places (500), 1 names waiting (0), 2 mutual exclusion
// (1, taken with undo-on-exit), 3/4 copies free/waiting, 5/6 size free/waiting,
// 7/8 page count free/waiting.
//
// Block layout (host byte order): 0 write index, 4 read index, 8 copies,
// 12 page count, 16 size, 20 ring of 500 places of 100 bytes.
//
// The set and the block are created with permissions 0600; an existing channel
// is used only when both belong to this user and have the expected sizes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

inline constexpr int N_BUFFER = 500;        // ring places
inline constexpr int BUFSIZE = 100;         // bytes per ring place
inline constexpr int CHANNEL_SEMS = 9;
inline constexpr std::size_t CHANNEL_SHM_SIZE = 50020;

// Item kinds.
inline constexpr int KIND_SIZE = 1;    // expected page size, ripstage -> codestage
inline constexpr int KIND_COPIES = 2;  // copies, ripstage -> sendstage
inline constexpr int KIND_FILE = 3;    // plane file name or end notice, codestage -> sendstage
inline constexpr int KIND_PAGES = 4;   // page count, ripstage -> sendstage

// Field offsets in the block.
inline constexpr int SHM_WRITE_INDEX = 0;
inline constexpr int SHM_READ_INDEX = 4;
inline constexpr int SHM_COPIES = 8;
inline constexpr int SHM_PAGES = 12;
inline constexpr int SHM_SIZE_FIELD = 16;
inline constexpr int SHM_RING = 20;

// The end-of-conversion notice; any kind-3 text that begins with it is the notice.
inline constexpr const char* CONVERT_END = "convert-end";

// What a removal could not do: for each step the errno of its failure, 0 when
// the step succeeded or had nothing to do.
struct ChannelRemoval {
  int detachError = 0;     // detaching the block
  int semaphoreError = 0;  // removing the semaphore set
  int segmentError = 0;    // removing the segment
};

// One job's channel as one program holds it: the semaphore set id, the segment
// id and the block's attachment. The attachment ends with the object, on every
// path; the set and the segment outlive it until remove(), which sendstage
// calls, codestage only in a job without sendstage and ripstage only in a job
// that no other stage takes part in (common/channel_company.h).
// Move-only; a moved-from object owns nothing.
//
// Every operation writes its diagnostics to standard error, one line each,
// beginning with the tag that the caller passes.
class JobChannel {
 public:
  JobChannel() = default;
  ~JobChannel();
  JobChannel(JobChannel&& other) noexcept;
  JobChannel& operator=(JobChannel&& other) noexcept;
  JobChannel(const JobChannel&) = delete;
  JobChannel& operator=(const JobChannel&) = delete;

  // Set-up. Results: 1 ok, -1 no semaphore set, -2 no segment, -3 not attached.
  // A job id that is not a positive number sets up nothing and gives -1. What
  // could be had (the set, the segment) is held even when a later step failed.
  int initsender_jid(const char* tag, int jobid);            // create or re-initialise
  int initsender_jid_exclusive(const char* tag, int jobid);  // create only when absent, else open
  int initreceiver_jid(const char* tag, int jobid);          // open only

  // Puts one item given as text. Returns 0 when stored, -1 when refused (unknown
  // kind, kind-3 text that is empty or of 100 bytes or more, no attached block,
  // a failed wait).
  int produce(const char* text, int kind, const char* tag);

  // Takes one item of kind 1, 2 or 4: the item as text, the empty text when the
  // store held nothing, or nullopt when a wait failed (interrupted, set removed,
  // or timeoutMs expired), the block is not attached or the kind is not one of
  // these (kind-3 texts are taken with consume_jid). timeoutMs < 0 waits without
  // limit; it bounds only the wait for an item of the kind, never the mutual
  // exclusion.
  std::optional<std::string> consume(int kind, const char* tag, int timeoutMs = -1);
  //
  // consume_jid with kind 3 takes the expected name from whatever ring place
  // holds it, its page's place first. When the name is not there, it takes an
  // end notice that applies to the expected page n instead: "convert-end" (the
  // conversion was stopped) or "convert-end-m" with m <= n (the conversion
  // stopped at page m, before or at the page, as when a duplex job waits for
  // page m+1). A take that finds neither gives the empty text and changes no
  // count. Kinds 1, 2 and 4 behave as with consume.
  std::optional<std::string> consume_jid(int kind, const char* expected, const char* tag, int timeoutMs = -1);

  // True once the semaphore set this object opened has been removed. sendstage
  // removes a job's channel, at the end of the job or when it is cancelled (a
  // job without sendstage has its channel removed by codestage, or by
  // ripstage when it ran alone, as it ends), so to a stage that had it open
  // this means the job is over: it stops its work.
  // An object that holds no set says false.
  bool gone() const;

  // The number of processes that have the block attached, this one included
  // (the segment's attachment count); -1 when the segment cannot be looked at.
  // sendstage keeps the block attached from the moment it has the channel to
  // the job's end, so an attachment beyond those of ripstage and codestage is
  // sendstage's.
  int attachments() const;

  // Detaches the block, removes the semaphore set and removes the segment, in
  // this order, and forgets all three whatever the outcome: a second removal
  // does nothing, since a removed id may soon name another job's channel.
  ChannelRemoval remove();

  int semid() const { return semid_; }
  int shmid() const { return shmid_; }

 private:
  int initSender(const char* tag, int key);
  int initReceiver(const char* tag, int key);
  int initialise(int key, const char* tag);
  void takeMutualExclusion(const char* tag);
  int attachSegment(int key, const char* tag);
  std::optional<std::string> take(int kind, const char* expected, const char* tag, int timeoutMs);
  void detach();

  int semid_ = -1;
  int shmid_ = -1;
  char* block_ = nullptr;  // the attached block, nullptr when not attached
};

// True when a semaphore set or a segment with the job's key exists, whether or
// not this process may use it: a key to leave to its owner, and after a failed
// set-up, objects left by another user or program (an offline run as root,
// say) rather than a system limit.
bool channelKeyInUse(int jobid);

// The text the ring carries for a plane file: its name without the directory
// ("12-outredelsejbg7.jbg"), so that the install directory's length never
// matters.
std::string channelFileName(const std::string& path);

// The decimal number formed by the digits among the last ten characters of name.
int getpageNumber(const char* name);
