// The page loop of the codestage program: page files as ripstage writes them,
// the wait for each, the end of the job and its cancellation.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "codestage_run.h"
#include "file_watch.h"
#include "page_arrival.h"
#include "page_children.h"
#include "page_loop.h"
#include "cancellation.h"
#include "job_end.h"
#include "workspace.h"

namespace {

using namespace std::chrono_literals;

TEST(StallCounter, CountsUnchangedNonZeroSizes) {
  struct Step {
    int stall;
    long long previous, current;
    int next;
  };
  for (Step s : {Step{0, 100, 100, 1}, Step{10, 100, 100, 11}, Step{10, 100, 101, 0}, Step{5, 0, 0, 0},
                 Step{5, 100, 0, 0}, Step{0, 0, 100, 0}}) {
    EXPECT_EQ(nextStall(s.stall, s.previous, s.current), s.next)
        << s.stall << " " << s.previous << " " << s.current;
  }
}

// A growing page file is looked at again once about a 64th of the page has
// come at the rate seen so far, never sooner than 2 ms nor later than 32 ms.
TEST(LookPause, FollowsTheRateTheFileGrowsAt) {
  constexpr long long kPage = 6400000;  // a 64th: 100000 bytes
  struct Step {
    std::chrono::milliseconds took;
    long long grown;
    std::chrono::milliseconds pause;
  };
  for (Step s : {Step{100ms, 1000000, 10ms},   // 10 ms for each 100000 bytes
                 Step{300ms, 1000000, 30ms},
                 Step{100ms, 100000000, 2ms},  // a fast page: the shortest pause
                 Step{1000ms, 100000, 32ms},   // a slow one: the longest
                 Step{500ms, 0, 2ms},          // no growth yet: the rate is not known
                 Step{500ms, -1000, 2ms}}) {   // the file got shorter
    EXPECT_EQ(pauseWhileGrowing(s.took, s.grown, kPage), s.pause) << s.took.count() << " ms, " << s.grown;
  }
  EXPECT_EQ(pauseWhileGrowing(100ms, 1000, 0), 2ms) << "no announced page size";
}

TEST(PageChildLimit, AtLeastOneAtMostTheCores) {
  EXPECT_GE(pageChildLimit(), 1);
  EXPECT_LE(pageChildLimit(), std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

// ---- The wait for a page file that Ghostscript is still writing ----------

struct PieceCase {
  const char* name;
  bool events;                     // the page file's events can be had
  std::chrono::milliseconds poll;  // the wait's poll period
};

std::ostream& operator<<(std::ostream& out, const PieceCase& c) { return out << c.name; }

const PieceCase kPieceCases[] = {
    // Only an event can end the wait: the poll would come after an hour.
    {"WokenByTheFileEvents", true, std::chrono::hours(1)},
    // No events (the watched path does not exist): the poll still takes the page.
    {"PolledWithoutEvents", false, std::chrono::milliseconds(20)},
};

class PageFileWait : public ::testing::TestWithParam<PieceCase> {};

// The page file is written in five pieces, each closed as Ghostscript closes
// a page file: the page child's wait for all of it ends once it is whole and
// not at an earlier piece.
TEST_P(PageFileWait, PageWrittenInPiecesIsTakenWhenWhole) {
  const PieceCase& c = GetParam();
  cstest::TempInstall install;
  const std::string job = "4242";
  cstest::writeFile(markerPath(install.workspace(), job, "ripstage"), "ripstage");
  const std::string path = pageFilePath(install.workspace(), job, 1);
  const std::string content = cstest::pageContent(200, 100, 1);
  const std::size_t piece = content.size() / 5 + 1;
  cstest::writeFile(path, content.substr(0, piece));

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t waiter = fork();
  ASSERT_GE(waiter, 0);
  if (waiter == 0) {
    CodestageJob waiting(job);
    waiting.expectedPageBytes = static_cast<long long>(content.size());
    const int fd = open(path.c_str(), O_RDONLY);
    FileWatch watch = PageArrival::watchOf(c.events ? path : install.workspace() + "missing");
    if (fd < 0 || watch.active() != c.events) _exit(3);
    PageArrival arrival(waiting, fd, std::move(watch), c.poll);
    if (write(ready[1], "r", 1) != 1) _exit(4);
    const Arrival got = arrival.waitFor(static_cast<off_t>(content.size()));
    struct stat st {};
    const bool whole = stat(path.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) == content.size();
    _exit(got == Arrival::There && whole ? 0 : 1);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the waiter did not start its wait";
  close(ready[0]);
  for (std::size_t at = piece; at < content.size(); at += piece) {
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(waitpid(waiter, nullptr, WNOHANG), 0) << "taken before byte " << at;
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    const std::string part = content.substr(at, piece);
    std::fwrite(part.data(), 1, part.size(), f);
    std::fclose(f);
  }
  int status = -1;
  const auto until = deadlineAfter(30);
  while (waitpid(waiter, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      kill(waiter, SIGKILL);
      waitpid(waiter, &status, 0);
      FAIL() << "the whole page file was not taken";
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "0: taken whole; 1: taken before it was whole; 3: watch not as expected";
}

INSTANTIATE_TEST_SUITE_P(Polls, PageFileWait, ::testing::ValuesIn(kPieceCases),
                         [](const ::testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

class PageLoop : public cstest::CodestageRun {};

using cstest::pageContent;

TEST_F(PageLoop, ThreePagesThenRipstageEnds) {
  const std::string p1 = pageContent(300, 200, 1), p2 = pageContent(300, 200, 2), p3 = pageContent(300, 200, 3);
  putSize(static_cast<long long>(p1.size()));
  placePage(1, p1);
  placePage(2, p2);
  startConsumer(3);
  start();
  // Page 3 arrives in two parts, as Ghostscript writes it.
  std::this_thread::sleep_for(300ms);
  cstest::writeFile(page(3), p3.substr(0, p3.size() / 2));
  std::this_thread::sleep_for(300ms);
  appendTo(3, p3.substr(p3.size() / 2));
  std::this_thread::sleep_for(300ms);
  unlink(ripMarker.c_str());

  ASSERT_EQ(waitForEnd(), 0);
  const std::string text = log();
  EXPECT_EQ(occurrences(text, "###########################################\n"), 3);
  EXPECT_NE(text.find("LoopEndOfPage is here!"), std::string::npos);
  EXPECT_FALSE(cstest::exists(codeMarker)) << "marker removed once every child ended";
  EXPECT_EQ(channel.ringPlace(4), "convert-end-4");
  for (int n = 1; n <= 3; ++n) {
    EXPECT_FALSE(cstest::exists(page(n))) << n;
    MonoBitmap decoded;
    EXPECT_TRUE(cstest::decodeJbig(cstest::readAll(plane(n)), decoded)) << n;
    EXPECT_EQ(decoded.width, 300);
  }
  EXPECT_EQ(consumerResult(), (std::vector<std::string>{name(1), name(2), name(3)}));
}

// The page is lost: the job ends with an ERROR line and status 1.
TEST_F(PageLoop, PageThatStopsGrowingAfterRipstageEndedEndsTheJob) {
  const std::string p1 = pageContent(100, 50, 1), p2 = pageContent(100, 50, 2);
  putSize(static_cast<long long>(p1.size()));
  placePage(1, p1);
  cstest::writeFile(page(2), p2.substr(0, p2.size() / 2));
  unlink(ripMarker.c_str());
  start();
  ASSERT_EQ(waitForEnd(), 1);
  const std::string text = log();
  EXPECT_NE(text.find("ERROR: Page 2 of the job was lost: its page file stopped growing at " +
                      std::to_string(p2.size() / 2) + " of " + std::to_string(p1.size()) + " bytes"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("main thread ppm file size does not change any more, may be the ripstage program has already "
                      "crashed;"),
            std::string::npos);
  EXPECT_EQ(channel.ringPlace(2), "convert-end-2");
  EXPECT_TRUE(cstest::exists(plane(1)));
  EXPECT_TRUE(cstest::exists(page(2)));
  EXPECT_FALSE(cstest::exists(plane(2)));
  // Page 2's child started on its first rows and found that they stopped.
  EXPECT_EQ(occurrences(text, "###########################################\n"), 2);
}

// The job channel carries plane file names without the directory: an install
// directory far longer than a ring place is no matter.
class LongInstallDirectory : public cstest::CodestageRun {
 public:
  LongInstallDirectory() : cstest::CodestageRun(std::string(60, 'd') + "/" + std::string(60, 'e')) {}
};

TEST_F(LongInstallDirectory, PagesAreHandedOnByName) {
  ASSERT_GT(plane(1).size(), static_cast<std::size_t>(BUFSIZE));
  const std::string p1 = pageContent(30, 20, 1);
  putSize(static_cast<long long>(p1.size()));
  placePage(1, p1);
  unlink(ripMarker.c_str());
  startConsumer(1);
  start();
  ASSERT_EQ(waitForEnd(), 0) << log();
  EXPECT_EQ(consumerResult(), std::vector<std::string>{name(1)});
  EXPECT_TRUE(cstest::exists(plane(1)));
}

TEST_F(PageLoop, SlowPageIsWaitedForWhileRipstageRuns) {
  const std::string p1 = pageContent(100, 50, 1);
  putSize(static_cast<long long>(p1.size()));
  cstest::writeFile(page(1), p1.substr(0, 100));
  start();
  // Far more than 11 unchanged polls while Ghostscript is still at work.
  std::this_thread::sleep_for(2000ms);
  appendTo(1, p1.substr(100));
  std::this_thread::sleep_for(300ms);
  unlink(ripMarker.c_str());
  ASSERT_EQ(waitForEnd(), 0);
  EXPECT_TRUE(cstest::exists(plane(1)));
  EXPECT_EQ(channel.ringPlace(1), name(1));
  EXPECT_EQ(channel.ringPlace(2), "convert-end-2");
}

TEST_F(PageLoop, LargerPageFileCountsAsCompleteAndShortRasterStays) {
  // Page 1: more bytes than expected. Page 2: the expected size, yet one byte
  // short of the raster its header announces: it is lost.
  const std::string p1 = pageContent(60, 40, 1);
  std::string p2 = pageContent(70, 40, 2);
  p2.pop_back();
  putSize(static_cast<long long>(p1.size()) - 50);
  placePage(1, p1);
  placePage(2, p2);
  unlink(ripMarker.c_str());
  startConsumer(2);
  start();
  ASSERT_EQ(waitForEnd(), 1);
  EXPECT_TRUE(cstest::exists(plane(1)));
  EXPECT_FALSE(cstest::exists(page(1)));
  EXPECT_NE(log().find("oepn ppm file err,goto LoopEndOfPage;"), std::string::npos);
  EXPECT_EQ(cstest::readAll(page(2)), p2);
  EXPECT_FALSE(cstest::exists(plane(2)));
  // The unconverted page is never announced: its reader gets the end notice.
  EXPECT_EQ(consumerResult(), (std::vector<std::string>{name(1), "convert-end-2"}));
}

TEST_F(PageLoop, GhostscriptPageWithLongerHeaderIsWaitedFor) {
  // Ghostscript's own page file. The gate counts with a header two bytes
  // shorter than Ghostscript's (68 against 70 at 600 dpi), so it opens while
  // the last two bytes are still on their way.
  const std::string rendered = install.dir() + "gs.ppm";
  const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r20 -sPAPERSIZE=a4 -sOutputFile=" +
                              rendered + " -c 'newpath 20 20 moveto 500 800 lineto 10 setlinewidth stroke showpage'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string p1 = cstest::readAll(rendered);
  ASSERT_GT(p1.size(), 1000u);
  const std::size_t gate = p1.size() - 2;
  putSize(static_cast<long long>(gate));
  cstest::writeFile(page(1), p1.substr(0, gate));
  start();
  std::this_thread::sleep_for(500ms);
  appendTo(1, p1.substr(gate));
  std::this_thread::sleep_for(200ms);
  unlink(ripMarker.c_str());
  ASSERT_EQ(waitForEnd(), 0);
  EXPECT_TRUE(cstest::exists(plane(1)));
  EXPECT_FALSE(cstest::exists(page(1)));
  MonoBitmap decoded;
  ASSERT_TRUE(cstest::decodeJbig(cstest::readAll(plane(1)), decoded));
  EXPECT_EQ(decoded.width, 165);  // A4 at 20 dpi
  EXPECT_GT(decoded.height, 230);
}

TEST_F(PageLoop, NoFirstPageAndRipstageGoneEndsTheJob) {
  unlink(ripMarker.c_str());
  start();
  ASSERT_EQ(waitForEnd(), 0);
  EXPECT_EQ(channel.ringPlace(1), "convert-end-1");
  EXPECT_FALSE(cstest::exists(codeMarker));
}

TEST_F(PageLoop, WaitsForRipstageThatHasNotStartedYet) {
  // codestage may start before ripstage has made its markers.
  unlink(ripMarker.c_str());
  unlink(codeMarker.c_str());
  start();
  std::this_thread::sleep_for(400ms);
  ASSERT_EQ(waitpid(codestage, nullptr, WNOHANG), 0) << "codestage must still wait for page 1";
  cstest::writeFile(ripMarker, "ripstage");
  cstest::writeFile(codeMarker, "codestage");
  const std::string p1 = pageContent(50, 20, 1);
  putSize(static_cast<long long>(p1.size()));
  placePage(1, p1);
  std::this_thread::sleep_for(200ms);
  unlink(ripMarker.c_str());
  ASSERT_EQ(waitForEnd(), 0);
  EXPECT_TRUE(cstest::exists(plane(1)));
  EXPECT_EQ(channel.ringPlace(2), "convert-end-2");
}

// A termination signal that lands while the job is being ended (after the
// last page) is not lost: the end notice is put, then the cancellation runs.
TEST(JobEnd, SignalDuringTheEndStillCancels) {
  cstest::TempInstall install;
  cstest::OwnChannel channel;
  ASSERT_TRUE(channel.ok());
  const std::string record = install.dir() + "cancel.args";
  cstest::writeFile(install.dir() + "ravlen_cancel_job", "#!/bin/sh\necho \"$@\" > '" + record + "'\n");
  chmod((install.dir() + "ravlen_cancel_job").c_str(), 0755);
  const std::string job = channel.jobIdText();
  const std::string marker = markerPath(install.workspace(), job, "codestage");
  cstest::writeFile(marker, "codestage");

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    installTerminationRecorder();
    CodestageJob ending(job);
    if (!channel.openIn(ending)) _exit(10);
    raise(SIGTERM);  // recorded only, as it lands while the job is being ended
    PageLoopResult result;
    result.nextPage = 4;
    try {
      finishJob(ending, result);
    } catch (const JobStopped& stopped) {
      _exit(endStoppedJob(ending, stopped.cause));
    }
    _exit(3);  // the signal was not acted on
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "ended through the cancellation";
  EXPECT_EQ(channel.ringPlace(4), "convert-end-4");
  EXPECT_EQ(channel.ringPlace(5), "convert-end");
  EXPECT_FALSE(cstest::exists(marker));
  EXPECT_EQ(cstest::readAll(record), install.workspace() + " " + job + "\n");
}

TEST_F(PageLoop, WatermarkNoneLoadsNothingB5NeedsMediaB5AndLetterHasItsOwn) {
  cstest::writeFile(install.dir() + "WaterMark/WaterMarkdA4.bmp", std::string(54 + 100, '\0'));
  const std::string p1 = pageContent(40, 20, 1);
  unlink(ripMarker.c_str());
  struct Case {
    const char* options;
    const char* expectedFile;  // nullptr: no watermark
  };
  for (Case c : {Case{"WatermarkOptions=None", nullptr}, Case{"", nullptr},
                 Case{"PageSize=B5 WatermarkOptions=Watermark", "WaterMark/WaterMarkdA4.bmp"},
                 Case{"media=B5 WatermarkOptions=Watermark", "WaterMark/WaterMarkdB5.bmp"},
                 Case{"PageSize=Letter WatermarkOptions=Watermark", "WaterMark/WaterMarkdLTR.bmp"}}) {
    putSize(static_cast<long long>(p1.size()));
    placePage(1, p1);
    start(c.options);
    ASSERT_EQ(waitForEnd(), 0) << c.options;
    const std::string text = log();
    EXPECT_EQ(text.find("in the loadbmpWaterMark") != std::string::npos, c.expectedFile != nullptr) << c.options;
    if (c.expectedFile) {
      EXPECT_NE(text.find(":the waterMark path is  watermark " + install.dir() + c.expectedFile), std::string::npos)
          << c.options;
    }
    // Take the page's name and the end notice, for the next round.
    EXPECT_EQ(channel.held().consume_jid(KIND_FILE, name(1).c_str(), "DEBUG:[test]", 1000), name(1)) << c.options;
    EXPECT_EQ(channel.held().consume_jid(KIND_FILE, name(2).c_str(), "DEBUG:[test]", 1000), "convert-end-2") << c.options;
  }
}

TEST_F(PageLoop, WithoutPpdThePageIsStillConverted) {
  const std::string p1 = pageContent(40, 20, 1);
  putSize(static_cast<long long>(p1.size()));
  placePage(1, p1);
  unlink(ripMarker.c_str());
  start("", false);
  ASSERT_EQ(waitForEnd(), 0);
  EXPECT_TRUE(cstest::exists(plane(1)));
}

}  // namespace
