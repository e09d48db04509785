// Plane files on the wire: package framing, failures, and the workspace filter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "protocol_support.h"
#include "raster_transfer.h"
#include "send_job.h"
#include "transport.h"

using namespace protocol_test;

namespace {

// Bytes that look like commands, so framing by anything but the length would show.
std::string planeBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // The literal's six bytes include a NUL and 0xff, and i % 6 stops short of its terminator. As
  // 32768 % 6 is 2, the second package begins with '?' and not 'x', so sending the first package
  // twice would not match.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = "x;?=\0\xff"[i % 6];
  return bytes;
}

// Plane files sent through the real link (standard output).
class Raster : public ::testing::Test {
 protected:
  // Sends a plane file of the given content; returns what reached standard output.
  std::string send(const std::string& content, Plane plane, long long size, int* result) {
    const std::string path = dir_.file("4242-outredelsejbg1.jbg");
    writeText(path, content);
    CupsLink link(job_);
    CapturedFd out(1);
    CapturedFd err(2);
    *result = static_cast<int>(send_jbigdata(link, path, plane, size));
    // Both texts are read while the captures live; log_ keeps the stderr part for the test after
    // the descriptors are restored.
    log_ = err.text();
    return out.text();
  }

  // Declaration order matters: job_ takes its paths from dir_, and device_type refers into job_.
  ScratchDir dir_;
  SendJob job_ = jobIn(dir_, "4242", "KR730DN");
  int& device_type = job_.device_type;
  std::string log_;
};

TEST_F(Raster, PackagesOfBlackPlanes) {
  device_type = 1;
  struct Case {
    std::size_t size;
    std::vector<std::size_t> packages;
  };
  // 70000 bytes are two full packages of 32768 and a rest of 4464. An exact multiple such as 65536
  // still ends with an empty package, and an empty plane is one package of length 0.
  for (const Case& c : {Case{70000, {32768, 32768, 4464}}, Case{65536, {32768, 32768, 0}}, Case{0, {0}},
                        Case{100, {100}}}) {
    const std::string data = planeBytes(c.size);
    int result = -1;
    const std::string wire = send(data, Plane::Black, static_cast<long long>(c.size), &result);
    EXPECT_EQ(result, 0);
    std::string expected;
    std::size_t offset = 0;
    for (std::size_t length : c.packages) {
      expected += "RasterObject.Data#" + std::to_string(length) + "=" + data.substr(offset, length) + ";";
      offset += length;
    }
    EXPECT_TRUE(wire == expected) << "plane of " << c.size << " bytes";
    EXPECT_NE(log_.find("DEBUG:[VORN-KR730DN][sendstage]PackageNum=" + std::to_string(c.packages.size()) + "\n"),
              std::string::npos);
    EXPECT_NE(log_.find("DEBUG:[VORN-KR730DN][sendstage]Last_PackageSize=" + std::to_string(c.packages.back()) + "\n"),
              std::string::npos);
  }
}

TEST_F(Raster, RedPlaneHeadersAndKindZeroWithoutHeaders) {
  const std::string data = planeBytes(40000);
  int result = -1;
  device_type = 2;
  EXPECT_EQ(send(data, Plane::Red, 40000, &result),
            "RasterObject.RedData#32768=" + data.substr(0, 32768) + ";RasterObject.RedData#7232=" + data.substr(32768) + ";");
  EXPECT_EQ(result, 0);
  device_type = 0;
  // Kind 0 drops the header but keeps the split at 32768 and the ';' after each package.
  EXPECT_EQ(send(data, Plane::Black, 40000, &result), data.substr(0, 32768) + ";" + data.substr(32768) + ";");
  EXPECT_EQ(result, 0);
}

TEST_F(Raster, ShrunkFileStopsAtTheShortPackageAndGrownFileIsCutAtItsSize) {
  device_type = 1;
  const std::string data = planeBytes(40000);
  int result = -1;
  // The size passed in calls for three packages, but after the first one the file has 7232 bytes
  // left instead of 32768. That short package is not sent at all, and the result is 3.
  EXPECT_EQ(send(data, Plane::Black, 70000, &result), "RasterObject.Data#32768=" + data.substr(0, 32768) + ";");
  EXPECT_EQ(result, 3);
  // The size argument rules, not the file's length: 1000 of the 40000 bytes go out, and that
  // counts as success.
  EXPECT_EQ(send(data, Plane::Black, 1000, &result), "RasterObject.Data#1000=" + data.substr(0, 1000) + ";");
  EXPECT_EQ(result, 0);
}

TEST_F(Raster, MissingOrLinkedPlaneSendsNothing) {
  device_type = 1;
  CupsLink link(job_);
  CapturedFd out(1);
  CapturedFd err(2);
  EXPECT_EQ(send_jbigdata(link, dir_.file("4242-outredjbg1.jbg"), Plane::Red, 0), SendResult::Failed);
  const std::string target = dir_.file("secret");
  writeText(target, "not a plane");
  const std::string linkPath = dir_.file("4242-outredelsejbg2.jbg");
  ASSERT_EQ(symlink(target.c_str(), linkPath.c_str()), 0);
  // 11 is the length of the target's text, so a wrong size cannot be the reason for this failure.
  EXPECT_EQ(send_jbigdata(link, linkPath, Plane::Black, 11), SendResult::Failed);
  EXPECT_EQ(out.text(), "");
}

TEST(SelectFile, OnlyThisJobsPlaneFiles) {
  // The id must be the whole text before the '-', so 12, 21 and x1 are refused for job 1, and the
  // name must end in .jbg. What lies between may be empty, as in "1-.jbg".
  const std::vector<std::pair<const char*, int>> cases = {
      {"1-outredelsejbg1.jbg", 1}, {"1-outredjbg3.jbg", 1},     {"12-outredelsejbg1.jbg", 0},
      {"21-outredelsejbg1.jbg", 0}, {"1-printfile001.ppm", 0}, {"1-outredelsejbg1.jbg.tmp", 0},
      {"x1-outredelsejbg1.jbg", 0}, {"1-codestage", 0},        {".jbg", 0},
      {"1-.jbg", 1},                {"1.jbg", 0},
  };
  for (const auto& [name, accepted] : cases) EXPECT_EQ(selectfile(name, "1"), accepted == 1) << name;
  EXPECT_FALSE(selectfile("1-outredelsejbg1.jbg", "")) << "no job id, no file";
}

}  // namespace
