// The job channel between real processes: every put and take that matters here
// happens in a forked process of its own, on real System V objects.
#include "job_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "channel_view.h"
#include "test_support.h"
#include "workspace.h"

using testsupport::ChannelView;
using testsupport::inChild;

namespace {

constexpr const char* TAG = "DEBUG:[test]";

// What codestage puts for a page: the plane file's name without its directory.
std::string planeName(int page) { return channelFileName(blackPlanePath("/ws/", "12", page)); }

// A take's result as text: the item, or "<null>" when nothing could be taken.
std::string shown(const std::optional<std::string>& taken) { return taken ? *taken : "<null>"; }

// How many programs have the segment attached.
int attachments(int shmid) {
  shmid_ds segment{};
  return shmctl(shmid, IPC_STAT, &segment) == 0 ? static_cast<int>(segment.shm_nattch) : -1;
}

class ChannelTest : public ::testing::Test {
 protected:
  const int jobid = testsupport::uniqueJobId();
  JobChannel channel;  // the test's own, as sendstage holds it

  void TearDown() override {
    channel = JobChannel();
    int set = semget(jobid, 0, 0);
    if (set >= 0) semctl(set, 0, IPC_RMID);
    int segment = shmget(jobid, 0, 0);
    if (segment >= 0) shmctl(segment, IPC_RMID, nullptr);
    // Nothing of the job may be left in ipcs.
    EXPECT_LT(semget(jobid, 0, 0), 0);
    EXPECT_LT(shmget(jobid, 0, 0), 0);
  }

  void create() {
    ASSERT_EQ(channel.initsender_jid(TAG, jobid), 1);
    ASSERT_GE(channel.semid(), 0);
    ASSERT_GE(channel.shmid(), 0);
  }

  // Opens the channel in a child process and puts the texts there.
  int putInChild(const std::vector<std::string>& texts, int kind = KIND_FILE) {
    return inChild([&] {
      JobChannel own;
      if (own.initreceiver_jid(TAG, jobid) != 1) return 10;
      for (const std::string& text : texts) {
        if (own.produce(text.c_str(), kind, TAG) != 0) return 11;
      }
      return 0;
    });
  }

  int value(int number) const { return semctl(channel.semid(), number, GETVAL); }
  std::string place(int p) const { return ChannelView(channel.shmid()).place(p); }
  int header(int offset) const { return ChannelView(channel.shmid()).header(offset); }
  std::string take(int page, int timeoutMs = 2000) {
    std::string expected = planeName(page);
    return shown(channel.consume_jid(KIND_FILE, expected.c_str(), TAG, timeoutMs));
  }
  void expectRingCounts(int freePlaces, int waiting) const {
    EXPECT_EQ(value(0), freePlaces);
    EXPECT_EQ(value(1), waiting);
    EXPECT_EQ(value(2), 1);
  }
};

TEST_F(ChannelTest, ItemsPutInOneProcessAreTakenInAnother) {
  create();
  ASSERT_EQ(putInChild({"3"}, KIND_PAGES), 0);
  ASSERT_EQ(putInChild({"2"}, KIND_COPIES), 0);
  ASSERT_EQ(putInChild({"12345"}, KIND_SIZE), 0);
  EXPECT_EQ(shown(channel.consume(KIND_PAGES, TAG)), "3");
  EXPECT_EQ(shown(channel.consume(KIND_COPIES, TAG)), "2");
  EXPECT_EQ(shown(channel.consume(KIND_SIZE, TAG)), "12345");

  ASSERT_EQ(channel.produce("5", KIND_COPIES, TAG), 0);
  EXPECT_EQ(inChild([&] {
              JobChannel own;
              if (own.initreceiver_jid(TAG, jobid) != 1) return 10;
              return shown(own.consume(KIND_COPIES, TAG)) == "5" ? 0 : 1;
            }),
            0);
  for (int n = 3; n <= 8; ++n) EXPECT_EQ(value(n), n % 2 == 1 ? 1 : 0) << "semaphore " << n;
}

TEST_F(ChannelTest, TakeBlocksUntilPut) {
  create();
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  if (child == 0) {
    JobChannel own;
    if (own.initreceiver_jid(TAG, jobid) != 1) _exit(10);
    std::string text = shown(own.consume(KIND_PAGES, TAG));
    _exit(write(report[1], text.c_str(), text.size()) > 0 ? 0 : 1);
  }
  close(report[1]);
  pollfd waiting{report[0], POLLIN, 0};
  EXPECT_EQ(poll(&waiting, 1, 300), 0) << "the take returned before anything was put";
  ASSERT_EQ(channel.produce("7", KIND_PAGES, TAG), 0);
  char got[16] = {};
  EXPECT_GT(read(report[0], got, sizeof got - 1), 0);
  EXPECT_STREQ(got, "7");
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A second take waits for the next put.
  EXPECT_EQ(shown(channel.consume(KIND_PAGES, TAG, 100)), "<null>");
  EXPECT_EQ(value(7), 1);
  EXPECT_EQ(value(8), 0);
}

TEST_F(ChannelTest, NumberWithoutValueIsTakenAsEmptyTextAndCountsStayBalanced) {
  create();
  for (const char* nothing : {"0", "abc", ""}) {
    ASSERT_EQ(putInChild({nothing}, KIND_SIZE), 0);
    EXPECT_EQ(shown(channel.consume(KIND_SIZE, TAG)), "") << "put as \"" << nothing << "\"";
    EXPECT_EQ(value(5), 1);
    EXPECT_EQ(value(6), 0);
  }
  ASSERT_EQ(putInChild({"42x"}, KIND_SIZE), 0);
  EXPECT_EQ(shown(channel.consume(KIND_SIZE, TAG)), "42");
}

TEST_F(ChannelTest, PageNumbersLandInTheirRingPlaces) {
  create();
  const struct {
    int page;
    int place;
  } cases[] = {{1, 0}, {500, 499}, {501, 0}, {1000, 499}};
  for (const auto& c : cases) {
    ASSERT_EQ(putInChild({planeName(c.page)}), 0);
    EXPECT_EQ(place(c.place), planeName(c.page)) << "page " << c.page;
    EXPECT_EQ(header(SHM_WRITE_INDEX), c.place);
    EXPECT_EQ(take(c.page), planeName(c.page));
    EXPECT_EQ(place(c.place), "");
    EXPECT_EQ(header(SHM_READ_INDEX), (c.place + 1) % N_BUFFER);
  }
  expectRingCounts(N_BUFFER, 0);
}

TEST_F(ChannelTest, OutOfOrderAnnouncementsAreTakenInPageOrder) {
  create();
  ASSERT_EQ(putInChild({planeName(3), planeName(1), planeName(2)}), 0);
  for (int page = 1; page <= 3; ++page) EXPECT_EQ(take(page), planeName(page));
  expectRingCounts(N_BUFFER, 0);
}

TEST_F(ChannelTest, ConcurrentProducersHandOverEveryPageInOrder) {
  create();
  constexpr int pages = 200;
  constexpr int producers = 4;
  std::vector<pid_t> children;
  for (int k = 0; k < producers; ++k) {
    pid_t child = fork();
    if (child == 0) {
      JobChannel own;
      if (own.initreceiver_jid(TAG, jobid) != 1) _exit(10);
      for (int page = pages - k; page >= 1; page -= producers) {  // each from its last page down
        if (own.produce(planeName(page).c_str(), KIND_FILE, TAG) != 0) _exit(11);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  int delivered = 0;
  for (int page = 1; page <= pages; ++page) {
    std::string got;
    for (int tries = 0; tries < 20000 && got != planeName(page); ++tries) {
      got = take(page, 5000);
      if (got.empty()) usleep(500);
    }
    if (got != planeName(page)) break;
    ++delivered;
  }
  for (pid_t child : children) {
    if (delivered != pages) kill(child, SIGKILL);  // never leave a producer blocked behind
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(delivered, pages);
  expectRingCounts(N_BUFFER, 0);
}

// A text never overwrites an unread one: one whose place is taken goes to the
// next empty place, and a consumer finds its page's name wherever it is, or
// else an end notice that applies to its page.
struct PlacementCase {
  const char* name;
  std::vector<std::string> puts;
  std::vector<std::pair<int, std::string>> placed;  // ring place, text
  std::vector<std::pair<int, std::string>> takes;   // expected page, text taken ("" nothing)
};

std::ostream& operator<<(std::ostream& out, const PlacementCase& c) { return out << c.name; }

const PlacementCase PLACEMENT_CASES[] = {
    {"PageWhosePlaceIsTakenGoesToTheNextEmptyOne",
     {planeName(501), planeName(1)},
     {{0, planeName(501)}, {1, planeName(1)}},
     {{1, planeName(1)}, {501, planeName(501)}}},
    {"EndNoticeAfterTheLastNameSkipsAnUnreadName",
     {planeName(509), planeName(8), "convert-end"},
     {{8, planeName(509)}, {7, planeName(8)}, {9, "convert-end"}},
     {{8, planeName(8)}, {509, planeName(509)}, {9, "convert-end"}}},
    {"EndNoticeOfAPageSkipsAnUnreadName",
     {planeName(505), "convert-end-5"},
     {{4, planeName(505)}, {5, "convert-end-5"}},
     {{5, "convert-end-5"}, {505, planeName(505)}}},
    {"TextWithoutPageNumberSkipsAnUnreadName",
     {planeName(3), "abc"},
     {{2, planeName(3)}, {3, "abc"}},
     {{3, planeName(3)}}},
    // The notice of page 600 lies in page 100's place: page 100 may still come.
    {"EndNoticeOfALaterPageInThePlaceIsNotTaken",
     {"convert-end-600"},
     {{99, "convert-end-600"}},
     {{100, ""}, {600, "convert-end-600"}}},
    // The conversion was stopped: nothing follows, whatever page is awaited.
    {"StoppedConversionEndsTheWaitForAnyPage",
     {planeName(3), "convert-end"},
     {{2, planeName(3)}, {3, "convert-end"}},
     {{2, "convert-end"}, {3, planeName(3)}}},
};

class RingPlacement : public ChannelTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(RingPlacement, NoTextIsLostAndEachIsTakenByItsConsumer) {
  const PlacementCase& c = GetParam();
  create();
  ASSERT_EQ(putInChild(c.puts), 0);
  for (const auto& placed : c.placed) EXPECT_EQ(place(placed.first), placed.second) << "place " << placed.first;
  for (const auto& t : c.takes) EXPECT_EQ(take(t.first, 100), t.second) << "page " << t.first;
}

INSTANTIATE_TEST_SUITE_P(Ring, RingPlacement, ::testing::ValuesIn(PLACEMENT_CASES),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// With 499 names waiting (pages 2..499 and 501), page 1 finds its place taken
// by page 501 and gets the last empty place, page 500's; page 500 then gets
// its own place once page 1 is taken.
TEST_F(ChannelTest, PageFitsIntoTheLastEmptyPlace) {
  create();
  std::vector<std::string> puts;
  for (int page = 2; page <= 499; ++page) puts.push_back(planeName(page));
  puts.push_back(planeName(501));
  puts.push_back(planeName(1));
  ASSERT_EQ(putInChild(puts), 0);
  expectRingCounts(0, N_BUFFER);
  EXPECT_EQ(place(0), planeName(501));
  EXPECT_EQ(place(499), planeName(1));
  for (int page = 1; page <= 499; ++page) ASSERT_EQ(take(page), planeName(page));
  EXPECT_EQ(take(500, 100), "");
  ASSERT_EQ(putInChild({planeName(500)}), 0);
  EXPECT_EQ(place(499), planeName(500));
  EXPECT_EQ(take(500), planeName(500));
  EXPECT_EQ(take(501), planeName(501));
  expectRingCounts(N_BUFFER, 0);
}

// Pages 1..1000 in an order the page children of codestage might finish
// them in: shuffled within blocks of 50, and 20 pages of the second half put
// early, in the first 300 puts, while the pages 500 before them, whose places
// they share, are not yet taken or not yet put.
std::vector<int> finishingOrder(unsigned seed) {
  constexpr int pages = 1000, block = 50, early = 20;
  std::mt19937 gen(seed);
  std::vector<int> order(pages);
  std::iota(order.begin(), order.end(), 1);
  for (int first = 0; first < pages; first += block) std::shuffle(order.begin() + first, order.begin() + first + block, gen);
  for (int k = 0; k < early; ++k) {
    const int page = 501 + 25 * k;
    order.erase(std::find(order.begin(), order.end(), page));
    order.insert(order.begin() + static_cast<long>(gen() % 300), page);
  }
  return order;
}

// The order in which sendstage asks for pages: page order, or each sheet's
// back (even) page before its front.
std::vector<int> takingOrder(int pages, bool duplex) {
  std::vector<int> order;
  for (int front = 1; front <= pages; front += 2) {
    if (duplex) order.push_back(front + 1);
    order.push_back(front);
    if (!duplex) order.push_back(front + 1);
  }
  return order;
}

class ThousandPages : public ChannelTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ThousandPages, ConcurrentOutOfOrderPutsReachTheConsumerInItsOrder) {
  const bool duplex = GetParam();
  create();
  constexpr int producers = 4;
  const std::vector<int> order = finishingOrder(duplex ? 7u : 3u);
  // The next position of `order` to put, shared by the producers.
  void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* next = new (shared) std::atomic<int>(0);
  std::vector<pid_t> children;
  for (int k = 0; k < producers; ++k) {
    pid_t child = fork();
    if (child == 0) {
      JobChannel own;
      if (own.initreceiver_jid(TAG, jobid) != 1) _exit(10);
      for (int i = next->fetch_add(1); i < static_cast<int>(order.size()); i = next->fetch_add(1)) {
        if (own.produce(planeName(order[static_cast<std::size_t>(i)]).c_str(), KIND_FILE, TAG) != 0) _exit(11);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  std::vector<int> taken;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (int page : takingOrder(static_cast<int>(order.size()), duplex)) {
    std::string got;
    while (got != planeName(page) && std::chrono::steady_clock::now() < giveUp) {
      got = take(page, 1000);
      if (got.empty()) usleep(200);
    }
    if (got != planeName(page)) break;
    taken.push_back(page);
  }
  for (pid_t child : children) {
    if (taken.size() != order.size()) kill(child, SIGKILL);  // never leave a producer blocked behind
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  munmap(shared, sizeof(std::atomic<int>));
  EXPECT_EQ(taken, takingOrder(static_cast<int>(order.size()), duplex));
  expectRingCounts(N_BUFFER, 0);
}

INSTANTIATE_TEST_SUITE_P(Ring, ThousandPages, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "DuplexOrder" : "PageOrder");
                         });

TEST_F(ChannelTest, TakeOfAPageNotYetThereIsUndoneWithCountsUnchanged) {
  create();
  ASSERT_EQ(putInChild({planeName(5)}), 0);
  EXPECT_EQ(take(4), "");
  expectRingCounts(N_BUFFER - 1, 1);
  EXPECT_EQ(header(SHM_READ_INDEX), 3);
  EXPECT_EQ(place(4), planeName(5));

  ASSERT_EQ(putInChild({planeName(4)}), 0);
  EXPECT_EQ(take(4), planeName(4));
  EXPECT_EQ(take(5), planeName(5));
  expectRingCounts(N_BUFFER, 0);
}

TEST_F(ChannelTest, UndoNeverBlocksWithAllPlacesOutstanding) {
  create();
  std::vector<std::string> all;
  for (int page = 1; page <= N_BUFFER; ++page) all.push_back(planeName(page));
  ASSERT_EQ(putInChild(all), 0);
  expectRingCounts(0, N_BUFFER);
  // Page 501 shares place 0 with page 1: the take must be undone, not hang.
  EXPECT_EQ(inChild([&] {
              alarm(20);
              JobChannel own;
              if (own.initreceiver_jid(TAG, jobid) != 1) return 10;
              std::string expected = planeName(501);
              return shown(own.consume_jid(KIND_FILE, expected.c_str(), TAG)).empty() ? 0 : 1;
            }),
            0);
  expectRingCounts(0, N_BUFFER);
  EXPECT_EQ(take(1), planeName(1));
}

TEST_F(ChannelTest, EndNoticesAreDeliveredToTheConsumerOfTheirPage) {
  create();
  // "convert-end" after page 7 lands in page 8's place.
  ASSERT_EQ(putInChild({planeName(7), "convert-end"}), 0);
  EXPECT_EQ(place(7), "convert-end");
  EXPECT_EQ(take(7), planeName(7));
  EXPECT_EQ(take(8), "convert-end");
  // The normal end notice carries the first page that was not converted.
  ASSERT_EQ(putInChild({"convert-end-8"}), 0);
  EXPECT_EQ(place(7), "convert-end-8");
  EXPECT_EQ(take(8), "convert-end-8");
  // After page 500 the notice lands in place 0.
  ASSERT_EQ(putInChild({planeName(500), "convert-end"}), 0);
  EXPECT_EQ(place(0), "convert-end");
  EXPECT_EQ(take(500), planeName(500));
  EXPECT_EQ(take(501), "convert-end");
  expectRingCounts(N_BUFFER, 0);
}

TEST_F(ChannelTest, EndNoticeReachesADuplexConsumerThatExpectsALaterPage) {
  create();
  // Conversion stopped at page 5 of 6: sendstage takes 2, 1, 4, 3 and then expects 6.
  ASSERT_EQ(putInChild({planeName(1), planeName(2), planeName(3), planeName(4), "convert-end-5"}), 0);
  for (int page : {2, 1, 4, 3}) EXPECT_EQ(take(page), planeName(page));
  EXPECT_EQ(take(6), "convert-end-5");
  expectRingCounts(N_BUFFER, 0);
}

TEST_F(ChannelTest, EndNoticeOfALaterPageDoesNotEndAnEarlierOne) {
  create();
  // The notice for page 5 must not be taken while page 2 may still come.
  ASSERT_EQ(putInChild({"convert-end-5"}), 0);
  EXPECT_EQ(take(2), "");
  expectRingCounts(N_BUFFER - 1, 1);
  ASSERT_EQ(putInChild({planeName(2)}), 0);
  EXPECT_EQ(take(2), planeName(2));
}

TEST_F(ChannelTest, SingleCharacterPlaceIsNeverDelivered) {
  create();
  ASSERT_EQ(putInChild({"x"}), 0);
  EXPECT_EQ(place(0), "x");
  EXPECT_EQ(take(1), "");
  expectRingCounts(N_BUFFER - 1, 1);
}

TEST_F(ChannelTest, FileNameOfHundredBytesIsRefused) {
  create();
  std::string longest = "/" + std::string(90, 'a') + "-7.jbg";  // 97 bytes
  longest += "xy";                                                  // 99 bytes fit
  std::string tooLong = longest + "z";
  testing::internal::CaptureStderr();
  EXPECT_EQ(channel.produce(tooLong.c_str(), KIND_FILE, TAG), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("nothing stored"), std::string::npos);
  expectRingCounts(N_BUFFER, 0);
  EXPECT_EQ(place(0), "");
  EXPECT_EQ(channel.produce(longest.c_str(), KIND_FILE, TAG), 0);
  expectRingCounts(N_BUFFER - 1, 1);
}

TEST_F(ChannelTest, ChannelIsOpenToItsOwnerOnly) {
  create();
  semid_ds sems{};
  ASSERT_EQ(semctl(channel.semid(), 0, IPC_STAT, &sems), 0);
  EXPECT_EQ(sems.sem_perm.mode & 0777, 0600);
  EXPECT_EQ(sems.sem_nsems, 9u);
  shmid_ds segment{};
  ASSERT_EQ(shmctl(channel.shmid(), IPC_STAT, &segment), 0);
  EXPECT_EQ(segment.shm_perm.mode & 0777, 0600);
  EXPECT_EQ(segment.shm_segsz, 50020u);
  const int initial[] = {500, 0, 1, 1, 0, 1, 0, 1, 0};
  for (int n = 0; n < 9; ++n) EXPECT_EQ(value(n), initial[n]) << "semaphore " << n;
}

TEST_F(ChannelTest, ReceiverBeforeAnySenderFailsAndCreatesNothing) {
  EXPECT_EQ(channel.initreceiver_jid(TAG, jobid), -1);
  EXPECT_LT(semget(jobid, 0, 0), 0);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_LT(shmget(jobid, 0, 0), 0);
}

TEST_F(ChannelTest, JobIdThatIsNotPositiveSetsUpNothing) {
  for (int bad : {0, -3}) {
    JobChannel none;
    testing::internal::CaptureStderr();
    EXPECT_EQ(none.initsender_jid(TAG, bad), -1);
    EXPECT_EQ(none.initsender_jid_exclusive(TAG, bad), -1);
    EXPECT_EQ(none.initreceiver_jid(TAG, bad), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not a positive number"), std::string::npos);
    EXPECT_EQ(none.semid(), -1);
    EXPECT_EQ(none.shmid(), -1);
  }
}

TEST_F(ChannelTest, ExistingObjectsOfAnotherShapeAreRefused) {
  // A set with the wrong number of semaphores.
  int odd = semget(jobid, 3, IPC_CREAT | 0600);
  ASSERT_GE(odd, 0);
  EXPECT_EQ(channel.initreceiver_jid(TAG, jobid), -1);
  EXPECT_EQ(channel.initsender_jid(TAG, jobid), -1);
  semctl(odd, 0, IPC_RMID);
  // A set open to everybody.
  int wide = semget(jobid, 9, IPC_CREAT | 0666);
  ASSERT_GE(wide, 0);
  EXPECT_EQ(channel.initreceiver_jid(TAG, jobid), -1);
  semctl(wide, 0, IPC_RMID);
  // A segment of the wrong size.
  int small = shmget(jobid, 100, IPC_CREAT | 0600);
  ASSERT_GE(small, 0);
  EXPECT_EQ(channel.initsender_jid(TAG, jobid), -2);
}

TEST_F(ChannelTest, ChannelOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(inChild([&] {
              if (setuid(65534) != 0) return 10;
              JobChannel theirs;
              return theirs.initsender_jid(TAG, jobid) == 1 ? 0 : 1;
            }),
            0);
  EXPECT_EQ(channel.initreceiver_jid(TAG, jobid), -1);
  EXPECT_EQ(channel.initsender_jid_exclusive(TAG, jobid), -1);
  EXPECT_EQ(channel.initsender_jid(TAG, jobid), -1);
}

TEST_F(ChannelTest, ExclusiveCreateOpensAndKeepsWhatIsAlreadyPut) {
  ASSERT_EQ(channel.initsender_jid_exclusive(TAG, jobid), 1);  // absent: created
  EXPECT_EQ(value(0), 500);
  EXPECT_EQ(value(2), 1);
  ASSERT_EQ(putInChild({"2"}, KIND_COPIES), 0);
  ASSERT_EQ(putInChild({"9"}, KIND_PAGES), 0);
  channel = JobChannel();
  ASSERT_EQ(channel.initsender_jid_exclusive(TAG, jobid), 1);  // present: opened
  EXPECT_EQ(shown(channel.consume(KIND_COPIES, TAG)), "2");
  EXPECT_EQ(shown(channel.consume(KIND_PAGES, TAG)), "9");
}

// How many processes wait for the mutual exclusion.
int mutexWaiters(int set) { return semctl(set, 2, GETNCNT); }

// sendstage may create the set a moment before ripstage re-initialises it. The
// re-initialisation must come after the creator's set-up, never before it:
// otherwise that set-up resets the counts of what ripstage has put since.
TEST_F(ChannelTest, ReinitialisationWaitsForTheSetUpInProgress) {
  // A set just created and not set up yet: its mutual exclusion is 0.
  const int set = semget(jobid, CHANNEL_SEMS, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(set, 0);
  std::atomic<int> result{0};
  std::thread ripstage([&] {
    JobChannel own;
    result = own.initsender_jid(TAG, jobid);
    if (result == 1 && own.produce("2", KIND_COPIES, TAG) != 0) result = -10;
  });
  bool waited = false;
  for (int i = 0; i < 2000 && !waited && result == 0; ++i) {
    waited = mutexWaiters(set) == 1;
    if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(waited) << "the re-initialisation did not wait for the set-up in progress";
  // The creator's set-up ends: every count set afresh, then the mutual exclusion.
  const std::pair<int, int> counts[] = {{0, N_BUFFER}, {1, 0}, {3, 1}, {4, 0}, {5, 1}, {6, 0}, {7, 1}, {8, 0}};
  for (const auto& [number, start] : counts) semctl(set, number, SETVAL, start);
  semctl(set, 2, SETVAL, 1);
  ripstage.join();
  ASSERT_EQ(result, 1);
  ASSERT_EQ(channel.initreceiver_jid(TAG, jobid), 1);
  EXPECT_EQ(shown(channel.consume(KIND_COPIES, TAG, 2000)), "2");
}

TEST_F(ChannelTest, SetUpThatNeverEndsIsTakenOver) {
  const int set = semget(jobid, CHANNEL_SEMS, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(set, 0);
  ASSERT_EQ(channel.initsender_jid(TAG, jobid), 1);
  EXPECT_EQ(value(2), 1);
  EXPECT_EQ(channel.produce("3", KIND_COPIES, TAG), 0);
  EXPECT_EQ(shown(channel.consume(KIND_COPIES, TAG, 2000)), "3");
}

TEST_F(ChannelTest, MutualExclusionIsReleasedWhenItsHolderIsKilled) {
  create();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    JobChannel own;
    sembuf lock{2, -1, SEM_UNDO};  // the mutual exclusion, taken as the channel takes it
    if (own.initreceiver_jid(TAG, jobid) != 1 || semop(own.semid(), &lock, 1) != 0) _exit(10);
    if (write(ready[1], "x", 1) != 1) _exit(11);
    for (;;) pause();
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(value(2), 0);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(value(2), 1) << "the killed holder kept the channel locked";
  EXPECT_EQ(channel.produce("4", KIND_PAGES, TAG), 0);
  EXPECT_EQ(shown(channel.consume(KIND_PAGES, TAG)), "4");
}

void onSignal(int) {}

TEST_F(ChannelTest, InterruptedTakeReturnsNullAndTakesNothing) {
  create();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    struct sigaction action{};
    action.sa_handler = onSignal;  // no SA_RESTART: the wait returns on the signal
    sigaction(SIGUSR1, &action, nullptr);
    JobChannel own;
    if (own.initreceiver_jid(TAG, jobid) != 1) _exit(10);
    if (write(ready[1], "x", 1) != 1) _exit(11);
    _exit(own.consume(KIND_COPIES, TAG) ? 1 : 0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  close(ready[1]);
  int status = 0;
  for (int tries = 0; tries < 200 && waitpid(child, &status, WNOHANG) == 0; ++tries) {
    kill(child, SIGUSR1);
    usleep(50000);
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the take did not return on the signal";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(value(3), 1);
  EXPECT_EQ(value(4), 0);
  EXPECT_EQ(value(2), 1);
}

TEST_F(ChannelTest, TakeWhoseSetIsRemovedReturnsNull) {
  create();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    JobChannel own;
    if (own.initreceiver_jid(TAG, jobid) != 1) _exit(10);
    if (write(ready[1], "x", 1) != 1) _exit(11);
    std::string expected = planeName(1);
    _exit(own.consume_jid(KIND_FILE, expected.c_str(), TAG) ? 1 : 0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  close(ready[1]);
  usleep(100000);  // let the child reach its wait; the outcome is the same if it has not
  const ChannelRemoval removal = channel.remove();
  ASSERT_EQ(removal.detachError, 0);
  ASSERT_EQ(removal.semaphoreError, 0);
  ASSERT_EQ(removal.segmentError, 0);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ChannelTest, RemovalIsSeenByEveryStageThatHadTheChannelOpen) {
  create();
  JobChannel stage;
  ASSERT_EQ(stage.initreceiver_jid(TAG, jobid), 1);
  EXPECT_FALSE(stage.gone());
  EXPECT_FALSE(JobChannel().gone());  // never opened: nothing to say
  ASSERT_EQ(channel.remove().semaphoreError, 0);
  EXPECT_TRUE(stage.gone());
}

TEST_F(ChannelTest, TimedTakeGivesUpWithoutTakingAnything) {
  create();
  EXPECT_EQ(shown(channel.consume(KIND_PAGES, TAG, 50)), "<null>");
  EXPECT_EQ(take(1, 50), "<null>");
  expectRingCounts(N_BUFFER, 0);
  EXPECT_EQ(value(8), 0);
  ASSERT_EQ(putInChild({planeName(1)}), 0);
  EXPECT_EQ(take(1, 50), planeName(1));
}

TEST_F(ChannelTest, UnknownKindDoesNothing) {
  create();
  EXPECT_EQ(channel.produce("1", 5, TAG), -1);
  EXPECT_EQ(shown(channel.consume(0, TAG)), "<null>");
  EXPECT_EQ(shown(channel.consume_jid(9, "x", TAG)), "<null>");
  expectRingCounts(N_BUFFER, 0);
}

// kind 3 has no take by position: a name is only ever taken as the one expected.
TEST_F(ChannelTest, FileNameIsTakenOnlyAsTheOneExpected) {
  create();
  ASSERT_EQ(putInChild({planeName(1)}), 0);
  EXPECT_EQ(shown(channel.consume(KIND_FILE, TAG, 50)), "<null>");
  expectRingCounts(N_BUFFER - 1, 1);
  EXPECT_EQ(place(0), planeName(1));
  EXPECT_EQ(take(1), planeName(1));
}

// The block stays attached exactly as long as the object that attached it,
// however the object goes.
TEST_F(ChannelTest, AttachmentEndsWithItsObjectOnEveryPath) {
  create();
  const int segment = channel.shmid();
  ASSERT_EQ(attachments(segment), 1);
  const struct {
    const char* path;
    std::function<void()> run;
  } cases[] = {
      {"end of scope",
       [&] {
         JobChannel stage;
         ASSERT_EQ(stage.initreceiver_jid(TAG, jobid), 1);
         EXPECT_EQ(attachments(segment), 2);
       }},
      {"exception unwinding through it",
       [&] {
         try {
           JobChannel stage;
           if (stage.initreceiver_jid(TAG, jobid) == 1) throw std::runtime_error("the stage fails");
         } catch (const std::runtime_error&) {
         }
       }},
      {"another channel assigned over it",
       [&] {
         JobChannel stage;
         ASSERT_EQ(stage.initreceiver_jid(TAG, jobid), 1);
         stage = JobChannel();
         EXPECT_EQ(attachments(segment), 1);
       }},
      {"opened twice",
       [&] {
         JobChannel stage;
         ASSERT_EQ(stage.initreceiver_jid(TAG, jobid), 1);
         ASSERT_EQ(stage.initreceiver_jid(TAG, jobid), 1);
         EXPECT_EQ(attachments(segment), 2);
       }},
      {"moved into another object",
       [&] {
         JobChannel stage;
         ASSERT_EQ(stage.initreceiver_jid(TAG, jobid), 1);
         JobChannel moved(std::move(stage));
         EXPECT_EQ(attachments(segment), 2);
       }},
  };
  for (const auto& c : cases) {
    c.run();
    EXPECT_EQ(attachments(segment), 1) << c.path;
  }
}

TEST_F(ChannelTest, MovedFromObjectOwnsNothing) {
  create();
  const int set = channel.semid();
  const int segment = channel.shmid();
  JobChannel moved(std::move(channel));
  EXPECT_EQ(moved.semid(), set);
  EXPECT_EQ(moved.shmid(), segment);
  EXPECT_EQ(channel.semid(), -1);
  EXPECT_EQ(channel.shmid(), -1);
  EXPECT_EQ(attachments(segment), 1);
  // The moved-from object can neither put nor take, and its removal removes nothing.
  EXPECT_EQ(channel.produce("3", KIND_PAGES, TAG), -1);
  EXPECT_EQ(shown(channel.consume(KIND_PAGES, TAG, 50)), "<null>");
  EXPECT_FALSE(channel.gone());
  const ChannelRemoval nothing = channel.remove();
  EXPECT_EQ(nothing.detachError + nothing.semaphoreError + nothing.segmentError, 0);
  EXPECT_GE(semget(jobid, 0, 0), 0);
  EXPECT_GE(shmget(jobid, 0, 0), 0);
  // The object it moved to holds the channel.
  ASSERT_EQ(moved.produce("3", KIND_PAGES, TAG), 0);
  EXPECT_EQ(shown(moved.consume(KIND_PAGES, TAG)), "3");
  // Moved back by assignment.
  channel = std::move(moved);
  EXPECT_EQ(channel.semid(), set);
  EXPECT_EQ(moved.semid(), -1);
  EXPECT_EQ(attachments(segment), 1);
}

TEST_F(ChannelTest, RemovalRemovesBothObjectsOnceAndReportsWhatFailed) {
  create();
  const ChannelRemoval first = channel.remove();
  EXPECT_EQ(first.detachError, 0);
  EXPECT_EQ(first.semaphoreError, 0);
  EXPECT_EQ(first.segmentError, 0);
  EXPECT_LT(semget(jobid, 0, 0), 0);
  EXPECT_LT(shmget(jobid, 0, 0), 0);
  EXPECT_EQ(channel.semid(), -1);
  EXPECT_EQ(channel.shmid(), -1);
  // A second removal tries nothing: the old ids would fail, or name another job's channel.
  const ChannelRemoval second = channel.remove();
  EXPECT_EQ(second.detachError, 0);
  EXPECT_EQ(second.semaphoreError, 0);
  EXPECT_EQ(second.segmentError, 0);

  // A set that somebody else removed is reported; the segment is removed all the same.
  create();
  ASSERT_EQ(semctl(channel.semid(), 0, IPC_RMID), 0);
  const ChannelRemoval partly = channel.remove();
  EXPECT_EQ(partly.detachError, 0);
  EXPECT_TRUE(partly.semaphoreError == EINVAL || partly.semaphoreError == EIDRM) << partly.semaphoreError;
  EXPECT_EQ(partly.segmentError, 0);
  EXPECT_LT(shmget(jobid, 0, 0), 0);
}

TEST(PageNumber, DigitsAmongTheLastTenCharacters) {
  const struct {
    const char* name;
    int page;
  } cases[] = {
      {"/ws/12-outredelsejbg7.jbg", 7},  {"/ws/12-outredelsejbg1000.jbg", 1000},
      {"/ws/12-printfile007.ppm", 7},    {"convert-end", 0},
      {"convert-end-8", 8},              {"x", 0},
      {"", 0},                           {"/ws/12-outredelsejbg1234567.jbg", 234567},
      {"9a8b7", 987},
  };
  for (const auto& c : cases) EXPECT_EQ(getpageNumber(c.name), c.page) << c.name;
}

}  // namespace
