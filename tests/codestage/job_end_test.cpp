// How a job of the codestage program ends when it cannot end normally: a lost
// page, a termination signal in each of its waits, the job channel removed by
// sendstage, a device it cannot drive, and how far it converts ahead of a page
// that takes long.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "codestage_run.h"
#include "job_files.h"
#include "page_children.h"
#include "page_conversion.h"
#include "page_loop.h"

namespace {

using cstest::pageContent;

// ---- Lost pages ----------------------------------------------------------

class CodestageEnd : public cstest::CodestageRun {};

struct LossCase {
  const char* name;
  // Places page 2 of three pages (all of the expected size) so that it is lost.
  std::function<void(CodestageEnd&, const std::string& content)> spoilPage2;
  const char* culprit;  // in the ERROR line
};

std::ostream& operator<<(std::ostream& out, const LossCase& c) { return out << c.name; }

const LossCase kLossCases[] = {
    {"PageFileCutShort",
     [](CodestageEnd& t, const std::string& content) {
       // The expected size, but its header announces one row more.
       std::string cut = content;
       cut.replace(0, cut.find('\n', 3), "P6\n40 21");
       t.placePage(2, cut);
     },
     "its page file could not be read whole, most likely Ghostscript stopped writing it or the disk is full"},
    {"PageFileUnreadable",
     [](CodestageEnd& t, const std::string& content) {
       // A symbolic link is never followed in the workspace.
       cstest::writeFile(t.install.dir() + "elsewhere.ppm", content);
       ASSERT_EQ(symlink((t.install.dir() + "elsewhere.ppm").c_str(), t.page(2).c_str()), 0);
     },
     "its page file could not be read whole, most likely Ghostscript stopped writing it or the disk is full"},
    {"PlaneFileCannotBeWritten",
     [](CodestageEnd& t, const std::string& content) {
       ASSERT_EQ(mkdir(t.plane(2).c_str(), 0700), 0);  // stands where the plane file goes
       t.placePage(2, content);
     },
     "its plane file could not be written, most likely the disk of the driver's workspace is full"},
    // Its child started on it and waits for the rest of the header.
    {"HeaderStopsGrowing", [](CodestageEnd& t, const std::string&) { cstest::writeFile(t.page(2), "P6\n40"); },
     "its page file stopped growing at 5 of "},
    {"PageFileStopsGrowing",
     [](CodestageEnd& t, const std::string& content) { cstest::writeFile(t.page(2), content.substr(0, content.size() / 2)); },
     "bytes after ripstage ended, most likely Ghostscript stopped writing it or the disk is full"},
};

class PageLoss : public CodestageEnd, public ::testing::WithParamInterface<LossCase> {};

// The pages before it are handed on; the lost page is named in one ERROR
// line, never announced, and its reader gets the end notice; status 1.
TEST_P(PageLoss, OneErrorLineNamesThePageAndTheJobEndsWithStatusOne) {
  const LossCase& c = GetParam();
  const std::string content = pageContent(40, 20, 2);
  putSize(static_cast<long long>(content.size()));
  placePage(1, pageContent(40, 20, 1));
  c.spoilPage2(*this, content);
  placePage(3, pageContent(40, 20, 3));
  unlink(ripMarker.c_str());
  startConsumer(2);
  start();
  ASSERT_EQ(waitForEnd(), 1) << log();
  const std::string text = log();
  EXPECT_EQ(occurrences(text, "ERROR:"), 1) << text;
  const std::size_t error = text.find("ERROR: Page 2 of the job was lost: ");
  ASSERT_NE(error, std::string::npos) << text;
  EXPECT_NE(text.substr(error, text.find('\n', error) - error).find(c.culprit), std::string::npos) << text;
  EXPECT_EQ(consumerResult(), (std::vector<std::string>{name(1), "convert-end-2"}));
  EXPECT_FALSE(cstest::exists(codeMarker));
}

INSTANTIATE_TEST_SUITE_P(Pages, PageLoss, ::testing::ValuesIn(kLossCases),
                         [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

TEST(ChildFailure, EveryOutcomeAndSignalHasItsCulprit) {
  const struct {
    int status;
    const char* text;  // "" for none
  } cases[] = {
      {0 << 8, ""},
      {static_cast<int>(PageOutcome::Unreadable) << 8, "its page file could not be read whole, most likely"},
      {static_cast<int>(PageOutcome::NotWritten) << 8, "its plane file could not be written, most likely"},
      {static_cast<int>(PageOutcome::NotAnnounced) << 8,
       "its plane file could not be handed on to sendstage, most likely its name does not fit the job channel"},
      {77 << 8, "its conversion failed with status 77"},
      {SIGKILL, "its conversion was ended by signal 9, most likely"},
  };
  for (const auto& c : cases) {
    const std::string what = childFailure(c.status);
    if (*c.text == '\0') {
      EXPECT_EQ(what, "") << c.status;
    } else {
      EXPECT_EQ(what.rfind(c.text, 0), 0u) << c.status << ": " << what;
    }
  }
}

// ---- Cancelled by CUPS in each of its waits -------------------------------

struct CancelCase {
  const char* name;
  // Prepares the job so that codestage comes to wait where the case says.
  std::function<void(CodestageEnd&)> prepare;
  // True once codestage waits there.
  std::function<bool(CodestageEnd&)> waiting;
  // The ring place (by page) of the notice "convert-end"; 0: the channel was
  // never opened, so no notice; -1: any place.
  int noticePage;
};

std::ostream& operator<<(std::ostream& out, const CancelCase& c) { return out << c.name; }

const std::string kPage = pageContent(40, 20, 1);

// A page file whose last two bytes are still to come: its page gate is open,
// and its child waits for the rest of the raster while ripstage runs.
void slowFirstPage(CodestageEnd& t) {
  t.putSize(static_cast<long long>(kPage.size()) - 2);
  cstest::writeFile(t.page(1), kPage.substr(0, kPage.size() - 2));
}

const CancelCase kCancelCases[] = {
    {"WaitingForPageOne", [](CodestageEnd&) {},
     [](CodestageEnd& t) { return t.log().find("cannot open ppm file,sleep 1;") != std::string::npos; }, 0},
    {"WaitingToOpenTheChannel",
     [](CodestageEnd& t) {
       t.channel.remove();
       t.placePage(1, kPage);
     },
     [](CodestageEnd& t) { return t.log().find("the sem get error") != std::string::npos; }, 0},
    // The semaphore wait for the expected page size.
    {"WaitingForTheSize", [](CodestageEnd& t) { t.placePage(1, kPage); },
     [](CodestageEnd& t) { return t.log().find("(opensem)semid") != std::string::npos; }, 2},
    {"WaitingForTheRestOfAPage",
     [](CodestageEnd& t) {
       t.putSize(static_cast<long long>(kPage.size()));
       cstest::writeFile(t.page(1), kPage.substr(0, 200));
     },
     [](CodestageEnd& t) {
       return t.log().find("expected page size=" + std::to_string(kPage.size())) != std::string::npos;
     },
     2},
    // Page 1 takes long, the pages of the look-ahead after it are done: the
    // next page waits for room.
    {"WaitingForRoomBehindASlowPage",
     [](CodestageEnd& t) {
       slowFirstPage(t);
       for (int n = 2; n <= kLookAhead + 1; ++n) t.placePage(n, kPage);
     },
     [](CodestageEnd& t) { return cstest::exists(t.plane(kLookAhead)); }, -1},
    // Page 2 is lost: the loop ends and waits for the child of page 1.
    {"WaitingForTheLastChildren",
     [](CodestageEnd& t) {
       slowFirstPage(t);
       cstest::writeFile(t.install.dir() + "elsewhere.ppm", kPage);
       ASSERT_EQ(symlink((t.install.dir() + "elsewhere.ppm").c_str(), t.page(2).c_str()), 0);
     },
     [](CodestageEnd& t) { return t.log().find("page 2 was not converted") != std::string::npos; }, -1},
};

class Cancelled : public CodestageEnd, public ::testing::WithParamInterface<CancelCase> {};

// The cancellation: the notice "convert-end" where the channel is open, the
// marker removed, the cancel program run, every child ended, no ERROR line,
// status 0.
TEST_P(Cancelled, CodestageRunsItsCancellationAndLeavesNoChild) {
  const CancelCase& c = GetParam();
  const std::string record = install.dir() + "cancel.args";
  cstest::writeFile(install.dir() + "ravlen_cancel_job", "#!/bin/sh\necho \"$@\" > '" + record + "'\n");
  chmod((install.dir() + "ravlen_cancel_job").c_str(), 0755);
  c.prepare(*this);
  start();
  // Only once codestage waits there: a signal sent at a fixed moment may come
  // before the recorder is installed when the program starts slowly.
  ASSERT_TRUE(waitUntil([&] { return c.waiting(*this); }, 120)) << log();
  const std::vector<pid_t> children = codestageChildren();
  kill(codestage, SIGTERM);
  ASSERT_EQ(waitForEnd(), 0) << log();
  const std::string text = log();
  EXPECT_NE(text.find("[VORN-KR730DN][codestage]signal int = 15"), std::string::npos) << text;
  EXPECT_EQ(occurrences(text, "ERROR:"), 0) << text;
  for (pid_t child : children) EXPECT_TRUE(kill(child, 0) != 0 && errno == ESRCH) << "child " << child << " left";
  EXPECT_FALSE(cstest::exists(codeMarker));
  EXPECT_EQ(cstest::readAll(record), install.workspace() + " " + job + "\n");
  if (!channel.ok()) return;  // the case removed it
  int notices = 0;
  for (int n = 1; n <= N_BUFFER; ++n) notices += channel.ringPlace(n) == "convert-end" ? 1 : 0;
  EXPECT_EQ(notices, c.noticePage == 0 ? 0 : 1);
  if (c.noticePage > 0) {
    EXPECT_EQ(channel.ringPlace(c.noticePage), "convert-end");
  }
}

INSTANTIATE_TEST_SUITE_P(Waits, Cancelled, ::testing::ValuesIn(kCancelCases),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// ---- The job channel removed: sendstage has ended the job ------------------

struct JobOverCase {
  const char* name;
  // Prepares the job so that codestage comes to wait where the case says.
  std::function<void(CodestageEnd&)> prepare;
  // True once codestage waits there.
  std::function<bool(CodestageEnd&)> waiting;
};

std::ostream& operator<<(std::ostream& out, const JobOverCase& c) { return out << c.name; }

const JobOverCase kJobOverCases[] = {
    {"WaitingForTheSize", [](CodestageEnd& t) { t.placePage(1, kPage); },
     [](CodestageEnd& t) { return t.log().find("(opensem)semid") != std::string::npos; }},
    {"WaitingForAPageFile",
     [](CodestageEnd& t) {
       t.putSize(static_cast<long long>(kPage.size()));
       t.placePage(1, kPage);
       cstest::writeFile(t.page(2), kPage.substr(0, 100));
     },
     [](CodestageEnd& t) { return t.channel.ringPlace(1) == t.name(1); }},
    // The child of page 1 waits for the last bytes of the raster.
    {"ChildStillConverting",
     [](CodestageEnd& t) {
       t.putSize(static_cast<long long>(kPage.size()) - 2);
       cstest::writeFile(t.page(1), kPage.substr(0, kPage.size() - 2));
     },
     [](CodestageEnd& t) { return !t.codestageChildren().empty() && t.log().find("fnoutredelse") != std::string::npos; }},
    // Every ring place is taken: the child of page 1 waits to announce it,
    // and the main process waits for the child at the end of the job.
    {"ChildWaitingForAPlace",
     [](CodestageEnd& t) {
       for (int n = 1; n <= N_BUFFER; ++n) {
         t.channel.held().produce(("waiting-" + std::to_string(n)).c_str(), KIND_FILE, "DEBUG:[test]");
       }
       t.putSize(static_cast<long long>(kPage.size()));
       t.placePage(1, kPage);
       unlink(t.ripMarker.c_str());
     },
     [](CodestageEnd& t) { return cstest::exists(t.plane(1)) && !t.codestageChildren().empty(); }},
};

class JobOver : public CodestageEnd, public ::testing::WithParamInterface<JobOverCase> {};

// codestage stops at once: its children ended and reaped, the job's page
// files and its marker removed, no page reported lost, status 0.
TEST_P(JobOver, CodestageStopsAndLeavesNothing) {
  const JobOverCase& c = GetParam();
  c.prepare(*this);
  start();
  ASSERT_TRUE(waitUntil([&] { return c.waiting(*this); })) << log();
  const std::vector<pid_t> children = codestageChildren();
  channel.remove();
  ASSERT_EQ(waitForEnd(), 0) << log();
  EXPECT_NE(log().find("the job channel is gone"), std::string::npos) << log();
  EXPECT_EQ(occurrences(log(), "ERROR:"), 0) << log();
  for (pid_t child : children) EXPECT_TRUE(kill(child, 0) != 0 && errno == ESRCH) << "child " << child << " left";
  EXPECT_FALSE(cstest::exists(codeMarker));
  for (const auto& entry : std::filesystem::directory_iterator(install.workspace())) {
    const std::string file = entry.path().filename().string();
    EXPECT_FALSE(isPageFileOf(file, job) || isPartialPlaneFileOf(file, job)) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Waits, JobOver, ::testing::ValuesIn(kJobOverCases),
                         [](const ::testing::TestParamInfo<JobOverCase>& info) { return std::string(info.param.name); });

TEST(JobFiles, PageFilesAndPartialPlaneFilesOfTheJob) {
  const struct {
    const char* name;
    bool page, partialPlane;
  } cases[] = {
      {"12-printfile001.ppm", true, false},      {"12-printfile1000.ppm", true, false},
      {"12-outredelsejbg7.jbg.a1B2c3", false, true}, {"12-outredelsejbg7.jbg", false, false},
      {"12-outredelsejbg7.jbg.a1B2c", false, false}, {"12-outredelsejbg.jbg.a1B2c3", false, false},
      {"123-printfile001.ppm", false, false},    {"12-printfile001.ppm.part", false, false},
      {"12-codestage", false, false},            {"12-outredjbg7.jbg.a1B2c3", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPageFileOf(c.name, "12"), c.page) << c.name;
    EXPECT_EQ(isPartialPlaneFileOf(c.name, "12"), c.partialPlane) << c.name;
  }
}

// ---- A device the driver cannot drive ---------------------------------------

class DeviceUri : public CodestageEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeviceUri, UnsupportedSchemeEndsTheJobAtOnce) {
  const std::string uri = GetParam();
  placePage(1, kPage);
  start("", true, uri);
  ASSERT_EQ(waitForEnd(), 1);
  const std::string scheme = uri.substr(0, uri.find(':'));
  EXPECT_NE(log().find("DEBUG:[VORN-KR730DN][codestage]the device URI scheme \"" + scheme + "\" cannot be driven"),
            std::string::npos)
      << log();
  EXPECT_EQ(occurrences(log(), "ERROR:"), 0) << "sendstage tells CUPS";
  EXPECT_TRUE(cstest::exists(page(1)));
  EXPECT_FALSE(cstest::exists(plane(1)));
  EXPECT_EQ(channel.ringPlace(1), "");
}

INSTANTIATE_TEST_SUITE_P(Schemes, DeviceUri,
                         ::testing::Values("ipp://printer.local/ipp/print", "lpd://host/queue",
                                           "dnssd://VORN%20KR730DN._pdl-datastream._tcp.local/"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const std::string uri = info.param;
                           return uri.substr(0, uri.find(':'));
                         });

// ---- Converting ahead of a page that takes long -----------------------------

// Page 1 takes long (its child waits for the rest of its raster) while the
// 599 pages after it are ready. codestage converts no page kLookAhead or more
// after page 1 meanwhile, so the names waiting never fill the ring and page
// 1's name can be put; then every page reaches its reader in page order.
TEST_F(CodestageEnd, ConvertsAtMostTheLookAheadPastAPageStillBeingConverted) {
  constexpr int pages = 600;
  const std::string small = pageContent(8, 4, 9);
  putSize(static_cast<long long>(small.size()) - 2);
  cstest::writeFile(page(1), small.substr(0, small.size() - 2));
  for (int n = 2; n <= pages; ++n) placePage(n, small);
  startConsumer(pages);
  start();
  ASSERT_TRUE(waitUntil([&] { return cstest::exists(plane(kLookAhead)); }, 120)) << log();
  // Time for pages beyond the look-ahead, were any converted; the ring would
  // be full of them and page 1 could never be put.
  waitUntil([&] { return cstest::exists(plane(N_BUFFER + 2)); }, 3);
  EXPECT_FALSE(cstest::exists(plane(kLookAhead + 1)));
  appendTo(1, small.substr(small.size() - 2));
  unlink(ripMarker.c_str());
  ASSERT_EQ(waitForEnd(120), 0) << log().substr(0, 2000);
  std::vector<std::string> expected;
  for (int n = 1; n <= pages; ++n) expected.push_back(name(n));
  EXPECT_EQ(consumerResult(), expected);
}

}  // namespace
