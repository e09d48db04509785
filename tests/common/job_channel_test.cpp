// The job channel between real processes: every put and take that matters here
// happens in a forked process of its own, on real System V objects.
#include "job_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "workspace.h"

using testsupport::inChild;

namespace {

constexpr const char* TAG = "DEBUG:[test]";

std::string planeName(int page) { return blackPlanePath("/ws/", "12", page); }

class ChannelTest : public ::testing::Test {
 protected:
  const int jobid = testsupport::uniqueJobId();

  void TearDown() override {
    if (shm_send_receve != nullptr) unlinkshm();
    int set = semget(jobid, 0, 0);
    if (set >= 0) semctl(set, 0, IPC_RMID);
    int segment = shmget(jobid, 0, 0);
    if (segment >= 0) shmctl(segment, IPC_RMID, nullptr);
    // Nothing of the job may be left in ipcs.
    EXPECT_LT(semget(jobid, 0, 0), 0);
    EXPECT_LT(shmget(jobid, 0, 0), 0);
  }

  void create() {
    int s = -1, m = -1;
    ASSERT_EQ(initsender_jid(&s, &m, TAG, jobid), 1);
    ASSERT_EQ(s, semid);
    ASSERT_EQ(m, shmid);
  }

  // Opens the channel in a child process and puts the texts there.
  int putInChild(const std::vector<std::string>& texts, int kind = KIND_FILE) {
    return inChild([&] {
      int s = -1, m = -1;
      if (initreceiver_jid(&s, &m, TAG, jobid) != 1) return 10;
      for (const std::string& text : texts) {
        if (produce(s, text.c_str(), kind, TAG) != 0) return 11;
      }
      return 0;
    });
  }

  static int value(int number) { return semctl(semid, number, GETVAL); }
  static std::string place(int p) { return std::string(shm_send_receve + SHM_RING + BUFSIZE * p); }
  static int header(int offset) {
    int v = 0;
    std::memcpy(&v, shm_send_receve + offset, sizeof v);
    return v;
  }
  static std::string take(int page, int timeoutMs = 2000) {
    std::string expected = planeName(page);
    const char* got = consume_jid(semid, KIND_FILE, expected.c_str(), TAG, timeoutMs);
    return got == nullptr ? "<null>" : got;
  }
  static void expectRingCounts(int freePlaces, int waiting) {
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
  EXPECT_STREQ(consume(semid, KIND_PAGES, TAG), "3");
  EXPECT_STREQ(consume(semid, KIND_COPIES, TAG), "2");
  EXPECT_STREQ(consume(semid, KIND_SIZE, TAG), "12345");

  ASSERT_EQ(produce(semid, "5", KIND_COPIES, TAG), 0);
  EXPECT_EQ(inChild([&] {
              int s = -1, m = -1;
              if (initreceiver_jid(&s, &m, TAG, jobid) != 1) return 10;
              const char* got = consume(s, KIND_COPIES, TAG);
              return got != nullptr && std::strcmp(got, "5") == 0 ? 0 : 1;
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
    int s = -1, m = -1;
    if (initreceiver_jid(&s, &m, TAG, jobid) != 1) _exit(10);
    const char* got = consume(s, KIND_PAGES, TAG);
    std::string text = got == nullptr ? "<null>" : got;
    _exit(write(report[1], text.c_str(), text.size()) > 0 ? 0 : 1);
  }
  close(report[1]);
  pollfd waiting{report[0], POLLIN, 0};
  EXPECT_EQ(poll(&waiting, 1, 300), 0) << "the take returned before anything was put";
  ASSERT_EQ(produce(semid, "7", KIND_PAGES, TAG), 0);
  char got[16] = {};
  EXPECT_GT(read(report[0], got, sizeof got - 1), 0);
  EXPECT_STREQ(got, "7");
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A second take waits for the next put.
  EXPECT_EQ(consume(semid, KIND_PAGES, TAG, 100), nullptr);
  EXPECT_EQ(value(7), 1);
  EXPECT_EQ(value(8), 0);
}

TEST_F(ChannelTest, NumberWithoutValueIsTakenAsEmptyTextAndCountsStayBalanced) {
  create();
  for (const char* nothing : {"0", "abc", ""}) {
    ASSERT_EQ(putInChild({nothing}, KIND_SIZE), 0);
    EXPECT_STREQ(consume(semid, KIND_SIZE, TAG), "") << "put as \"" << nothing << "\"";
    EXPECT_EQ(value(5), 1);
    EXPECT_EQ(value(6), 0);
  }
  ASSERT_EQ(putInChild({"42x"}, KIND_SIZE), 0);
  EXPECT_STREQ(consume(semid, KIND_SIZE, TAG), "42");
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
      int s = -1, m = -1;
      if (initreceiver_jid(&s, &m, TAG, jobid) != 1) _exit(10);
      for (int page = pages - k; page >= 1; page -= producers) {  // each from its last page down
        if (produce(s, planeName(page).c_str(), KIND_FILE, TAG) != 0) _exit(11);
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
              int s = -1, m = -1;
              if (initreceiver_jid(&s, &m, TAG, jobid) != 1) return 10;
              std::string expected = planeName(501);
              const char* got = consume_jid(s, KIND_FILE, expected.c_str(), TAG);
              return got != nullptr && *got == '\0' ? 0 : 1;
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
  EXPECT_EQ(produce(semid, tooLong.c_str(), KIND_FILE, TAG), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("nothing stored"), std::string::npos);
  expectRingCounts(N_BUFFER, 0);
  EXPECT_EQ(place(0), "");
  EXPECT_EQ(produce(semid, longest.c_str(), KIND_FILE, TAG), 0);
  expectRingCounts(N_BUFFER - 1, 1);
}

TEST_F(ChannelTest, ChannelIsOpenToItsOwnerOnly) {
  create();
  semid_ds sems{};
  ASSERT_EQ(semctl(semid, 0, IPC_STAT, &sems), 0);
  EXPECT_EQ(sems.sem_perm.mode & 0777, 0600);
  EXPECT_EQ(sems.sem_nsems, 9u);
  shmid_ds segment{};
  ASSERT_EQ(shmctl(shmid, IPC_STAT, &segment), 0);
  EXPECT_EQ(segment.shm_perm.mode & 0777, 0600);
  EXPECT_EQ(segment.shm_segsz, 50020u);
  const int initial[] = {500, 0, 1, 1, 0, 1, 0, 1, 0};
  for (int n = 0; n < 9; ++n) EXPECT_EQ(value(n), initial[n]) << "semaphore " << n;
}

TEST_F(ChannelTest, ReceiverBeforeAnySenderFailsAndCreatesNothing) {
  int s = -1, m = -1;
  EXPECT_EQ(initreceiver_jid(&s, &m, TAG, jobid), -1);
  EXPECT_LT(semget(jobid, 0, 0), 0);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_LT(shmget(jobid, 0, 0), 0);
}

TEST_F(ChannelTest, JobIdThatIsNotPositiveSetsUpNothing) {
  for (int bad : {0, -3}) {
    int s = -1, m = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(initsender_jid(&s, &m, TAG, bad), -1);
    EXPECT_EQ(initsender_jid_exclusive(&s, &m, TAG, bad), -1);
    EXPECT_EQ(initreceiver_jid(&s, &m, TAG, bad), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not a positive number"), std::string::npos);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(m, -1);
  }
}

TEST_F(ChannelTest, ExistingObjectsOfAnotherShapeAreRefused) {
  int s = -1, m = -1;
  // A set with the wrong number of semaphores.
  int odd = semget(jobid, 3, IPC_CREAT | 0600);
  ASSERT_GE(odd, 0);
  EXPECT_EQ(initreceiver_jid(&s, &m, TAG, jobid), -1);
  EXPECT_EQ(initsender_jid(&s, &m, TAG, jobid), -1);
  semctl(odd, 0, IPC_RMID);
  // A set open to everybody.
  int wide = semget(jobid, 9, IPC_CREAT | 0666);
  ASSERT_GE(wide, 0);
  EXPECT_EQ(initreceiver_jid(&s, &m, TAG, jobid), -1);
  semctl(wide, 0, IPC_RMID);
  // A segment of the wrong size.
  int small = shmget(jobid, 100, IPC_CREAT | 0600);
  ASSERT_GE(small, 0);
  EXPECT_EQ(initsender_jid(&s, &m, TAG, jobid), -2);
}

TEST_F(ChannelTest, ChannelOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(inChild([&] {
              if (setuid(65534) != 0) return 10;
              int s = -1, m = -1;
              return initsender_jid(&s, &m, TAG, jobid) == 1 ? 0 : 1;
            }),
            0);
  int s = -1, m = -1;
  EXPECT_EQ(initreceiver_jid(&s, &m, TAG, jobid), -1);
  EXPECT_EQ(initsender_jid_exclusive(&s, &m, TAG, jobid), -1);
  EXPECT_EQ(initsender_jid(&s, &m, TAG, jobid), -1);
}

TEST_F(ChannelTest, ExclusiveCreateOpensAndKeepsWhatIsAlreadyPut) {
  int s = -1, m = -1;
  ASSERT_EQ(initsender_jid_exclusive(&s, &m, TAG, jobid), 1);  // absent: created
  EXPECT_EQ(value(0), 500);
  EXPECT_EQ(value(2), 1);
  ASSERT_EQ(putInChild({"2"}, KIND_COPIES), 0);
  ASSERT_EQ(putInChild({"9"}, KIND_PAGES), 0);
  unlinkshm();
  ASSERT_EQ(initsender_jid_exclusive(&s, &m, TAG, jobid), 1);  // present: opened
  EXPECT_STREQ(consume(semid, KIND_COPIES, TAG), "2");
  EXPECT_STREQ(consume(semid, KIND_PAGES, TAG), "9");
}

TEST_F(ChannelTest, MutualExclusionIsReleasedWhenItsHolderIsKilled) {
  create();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    int s = -1, m = -1;
    if (initreceiver_jid(&s, &m, TAG, jobid) != 1 || waitSem(s, 2, TAG) != 0) _exit(10);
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
  EXPECT_EQ(produce(semid, "4", KIND_PAGES, TAG), 0);
  EXPECT_STREQ(consume(semid, KIND_PAGES, TAG), "4");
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
    int s = -1, m = -1;
    if (initreceiver_jid(&s, &m, TAG, jobid) != 1) _exit(10);
    if (write(ready[1], "x", 1) != 1) _exit(11);
    _exit(consume(s, KIND_COPIES, TAG) == nullptr ? 0 : 1);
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
    int s = -1, m = -1;
    if (initreceiver_jid(&s, &m, TAG, jobid) != 1) _exit(10);
    if (write(ready[1], "x", 1) != 1) _exit(11);
    std::string expected = planeName(1);
    _exit(consume_jid(s, KIND_FILE, expected.c_str(), TAG) == nullptr ? 0 : 1);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  close(ready[1]);
  usleep(100000);  // let the child reach its wait; the outcome is the same if it has not
  ASSERT_EQ(unlinkshm(), 0);
  ASSERT_EQ(deleteSem(semid), 0);
  ASSERT_EQ(deleteshm(shmid), 0);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ChannelTest, RemovalIsSeenByEveryStageThatHadTheChannelOpen) {
  create();
  int s = -1, m = -1;
  ASSERT_EQ(initreceiver_jid(&s, &m, TAG, jobid), 1);
  EXPECT_FALSE(jobChannelGone(s));
  EXPECT_FALSE(jobChannelGone(-1));  // never opened: nothing to say
  ASSERT_EQ(deleteSem(semid), 0);
  EXPECT_TRUE(jobChannelGone(s));
}

TEST_F(ChannelTest, TimedTakeGivesUpWithoutTakingAnything) {
  create();
  EXPECT_EQ(consume(semid, KIND_PAGES, TAG, 50), nullptr);
  EXPECT_EQ(take(1, 50), "<null>");
  expectRingCounts(N_BUFFER, 0);
  EXPECT_EQ(value(8), 0);
  ASSERT_EQ(putInChild({planeName(1)}), 0);
  EXPECT_EQ(take(1, 50), planeName(1));
}

TEST_F(ChannelTest, UnknownKindDoesNothing) {
  create();
  EXPECT_EQ(produce(semid, "1", 5, TAG), -1);
  EXPECT_EQ(consume(semid, 0, TAG), nullptr);
  EXPECT_EQ(consume_jid(semid, 9, "x", TAG), nullptr);
  expectRingCounts(N_BUFFER, 0);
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
