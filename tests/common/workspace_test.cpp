// Workspace names, stage markers and making sure the workspace exists.
#include "workspace.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "install_paths.h"
#include "test_support.h"

using testsupport::exists;
using testsupport::modeOf;
using testsupport::readAll;

namespace {

TEST(WorkspaceNames, PageAndPlaneFilesOfAJob) {
  const std::string w = "/opt/apps/vorn-vornlaser/bin/tmp/printfiles/";
  // The page number is padded to three digits in the .ppm name but not in the two .jbg names.
  // Three digits are a minimum, so page 1000 keeps all four.
  EXPECT_EQ(pageFilePath(w, "12", 7), w + "12-printfile007.ppm");
  EXPECT_EQ(blackPlanePath(w, "12", 7), w + "12-outredelsejbg7.jbg");
  EXPECT_EQ(redPlanePath(w, "12", 7), w + "12-outredjbg7.jbg");
  EXPECT_EQ(markerPath(w, "12", "ripstage"), w + "12-ripstage");
  EXPECT_EQ(markerPath(w, "12", "codestage"), w + "12-codestage");
  EXPECT_EQ(pageFilePath(w, "12", 1000), w + "12-printfile1000.ppm");
  EXPECT_EQ(blackPlanePath(w, "12", 1000), w + "12-outredelsejbg1000.jbg");
  EXPECT_EQ(redPlanePath(w, "12", 1000), w + "12-outredjbg1000.jbg");
}

TEST(WorkspaceNames, WorkspaceWithoutFinalSlashIsTakenWithIt) {
  EXPECT_EQ(withSlash("/w"), "/w/");
  EXPECT_EQ(withSlash("/w/"), "/w/");
  EXPECT_EQ(pageFilePath("/w", "3", 1), "/w/3-printfile001.ppm");
  EXPECT_EQ(markerPath("/w", "3", "ripstage"), "/w/3-ripstage");
}

TEST(JobIdText, OnlyPositiveDecimalNumbers) {
  // Leading zeros are accepted as long as the value is above zero, so "007" passes and "000" does
  // not. 2147483647 is the largest 32-bit signed value; one more is refused.
  for (const char* good : {"1", "12", "2147483647", "007"}) EXPECT_TRUE(isJobIdText(good)) << good;
  for (const char* bad : {"", "0", "000", "-1", "+1", " 1", "1 ", "1; touch x", "../x", "12a", "2147483648"}) {
    EXPECT_FALSE(isJobIdText(bad)) << bad;
  }
  // A null pointer must be answered with false, not read.
  EXPECT_FALSE(isJobIdText(nullptr));
}

class MarkerTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  std::string ws() const { return dir.path() + "/"; }
  int entries() const {
    int count = 0;
    DIR* listing = opendir(dir.path().c_str());
    while (dirent* entry = readdir(listing)) count += entry->d_name[0] != '.';
    closedir(listing);
    return count;
  }
};

// Each call appends the stage name to its marker, so two calls leave it there twice. The second
// call leaves out the final slash and must still reach the same two files, hence the count of 2.
TEST_F(MarkerTest, CreatingTheMarkersTwiceGrowsOneFileEach) {
  createPipeFile_jid("12", ws().c_str());
  createPipeFile_jid("12", dir.path().c_str());  // without the final slash
  EXPECT_EQ(entries(), 2);
  EXPECT_EQ(readAll(ws() + "12-ripstage"), "ripstageripstage");
  EXPECT_EQ(readAll(ws() + "12-codestage"), "codestagecodestage");
  EXPECT_TRUE(markerExists("12", ws().c_str(), "ripstage"));
  EXPECT_TRUE(markerExists("12", ws().c_str(), "codestage"));
}

TEST_F(MarkerTest, EachStageRemovesOnlyItsOwnMarker) {
  createPipeFile_jid("12", ws().c_str());
  // The two delete functions differ by more than their names say: deletePipeFile_jid removes the
  // ripstage marker and deletePipeFile the codestage one.
  deletePipeFile_jid("12", ws().c_str());
  EXPECT_FALSE(markerExists("12", ws().c_str(), "ripstage"));
  EXPECT_TRUE(markerExists("12", ws().c_str(), "codestage"));
  deletePipeFile("12", ws().c_str());
  EXPECT_FALSE(markerExists("12", ws().c_str(), "codestage"));
  deletePipeFile("12", ws().c_str());  // already gone: nothing happens
  EXPECT_EQ(entries(), 0);
}

TEST_F(MarkerTest, PlantedLinkIsNeitherWrittenThroughNorTakenForAMarker) {
  testsupport::TempDir outside;
  const std::string target = outside.path() + "/victim";
  testsupport::writeFile(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), (ws() + "12-ripstage").c_str()), 0);
  createPipeFile_jid("12", ws().c_str());
  EXPECT_EQ(readAll(target), "keep");
  // The link's target exists, yet a link does not count as a marker. The blocked ripstage marker
  // must not keep the codestage one from being written, as the next check shows.
  EXPECT_FALSE(markerExists("12", ws().c_str(), "ripstage"));
  EXPECT_EQ(readAll(ws() + "12-codestage"), "codestage");
  deletePipeFile_jid("12", ws().c_str());  // removes the link, never its target
  EXPECT_FALSE(exists(ws() + "12-ripstage"));
  EXPECT_EQ(readAll(target), "keep");
  // Nothing is called x in the workspace, so opening it for reading must give a negative
  // descriptor.
  EXPECT_LT(openNoFollow(ws() + "x", O_RDONLY), 0);
}

TEST(CheckTmpfile, MissingWorkspaceIsCreatedPrivateWithoutClearingTheMask) {
  testsupport::TempDir top;
  // The install directory does not exist yet, so checkTmpfile has to make every level below the
  // temporary directory.
  testsupport::InstallDirOverride install(top.path() + "/inst");
  const mode_t before = umask(022);
  testing::internal::CaptureStderr();
  const std::string ws = workspaceDir();
  checkTmpfile(ws.substr(0, ws.size() - 1).c_str());  // without the final slash
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[VORN-KR730DN][ripstage]tmpfilepth no exist\n");
  // umask returns the mask it replaces, so this one call both restores the old mask and proves
  // that checkTmpfile left 022 in force. Under that mask the upper levels come out as 0755, while
  // the workspace itself must be 0700.
  EXPECT_EQ(umask(before), 022);
  EXPECT_EQ(modeOf(top.path() + "/inst"), 0755);
  EXPECT_EQ(modeOf(top.path() + "/inst/tmp"), 0755);
  EXPECT_EQ(modeOf(ws), 0700);

  // The second run finds the directory in place and must say so instead of creating it. Reading
  // the captured text ended the first capture, so a new one is needed.
  testing::internal::CaptureStderr();
  checkTmpfile(ws.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[VORN-KR730DN][ripstage]tmpfilepth exist\n");
}

TEST(CheckTmpfile, LevelThatCannotBeMadeIsReported) {
  testsupport::TempDir top;
  // A plain file stands where a directory is needed, so nothing can be created beneath it. The log
  // is searched for the error line, not compared whole, as other lines may surround it.
  testsupport::writeFile(top.path() + "/file", "");
  testing::internal::CaptureStderr();
  checkTmpfile((top.path() + "/file/tmp/printfiles/").c_str());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[VORN-KR730DN][ripstage]mkdir tmpfilepth error\n"), std::string::npos) << log;
}

}  // namespace
