// Jobs of more pages than the job channel's ring has places (500): whole jobs
// through ripstage | codestage | sendstage, real Ghostscript, the real socket
// backend and the printer simulator. Every page carries its number as bars,
// so the test reads back which page each printed sheet side is.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "faults_support.h"
#include "whole_job.h"

namespace faults {
namespace {

constexpr int PAGES = 520;
constexpr int BITS = 10;              // page numbers up to 1023
constexpr int BAR_BOTTOM_PT = 60;     // the lowest bar (bit 0) starts here
constexpr int BAR_HEIGHT_PT = 30;
constexpr int PAPER_HEIGHT_PT = 420;  // A6
// 200 dpi shrunk to 20 % by "shrink9": pages of 40 dpi, a few kilobytes each.
constexpr double DPI = 40;
constexpr const char* OPTIONS = "PageSize=A6 Resolution=200dpi ShrinkMode=shrink9";

// A PostScript document of `pages` A6 pages; page n shows the bits of n as
// full-width bars, bit i black in the band i bars up from BAR_BOTTOM_PT.
std::string numberedDocument(int pages) {
  std::ostringstream ps;
  ps << "%!PS-Adobe-3.0\n%%Pages: " << pages << "\n%%EndComments\n";
  for (int page = 1; page <= pages; ++page) {
    ps << "%%Page: " << page << " " << page << "\n";
    for (int bit = 0; bit < BITS; ++bit) {
      if ((page >> bit & 1) == 0) continue;
      ps << "0 " << BAR_BOTTOM_PT + bit * BAR_HEIGHT_PT << " 297 " << BAR_HEIGHT_PT << " rectfill\n";
    }
    ps << "showpage\n";
  }
  ps << "%%EOF\n";
  return ps.str();
}

// The number a printed page shows: each band whose middle row is mostly
// black is a set bit. -1 when the page cannot be read.
int pageNumberOf(const std::string& pbmPath) {
  const PbmImage image = PrinterSimulator::readPbm(pbmPath);
  int number = 0;
  for (int bit = 0; bit < BITS; ++bit) {
    const double middlePt = BAR_BOTTOM_PT + (bit + 0.5) * BAR_HEIGHT_PT;
    const auto row = static_cast<unsigned long>((PAPER_HEIGHT_PT - middlePt) * DPI / 72.0);
    if (row >= image.height) return -1;
    unsigned long black = 0;
    for (unsigned long x = 0; x < image.width; ++x) {
      black += image.rows[row * image.bytesPerRow() + x / 8] >> (7 - x % 8) & 1u;
    }
    if (black * 2 > image.width) number |= 1 << bit;
  }
  return number;
}

// The order in which a printer receives the pages: page order, or for duplex
// each sheet's back (even) page before its front: 2, 1, 4, 3, ...
std::vector<int> expectedOrder(int pages, bool duplex) {
  std::vector<int> order;
  for (int front = 1; front <= pages; front += 2) {
    const bool hasBack = front + 1 <= pages;
    if (duplex && hasBack) order.push_back(front + 1);
    order.push_back(front);
    if (!duplex && hasBack) order.push_back(front + 1);
  }
  return order;
}

struct LongJobCase {
  const char* name;
  const char* duplex;  // the Duplex choice; empty for simplex
};

std::ostream& operator<<(std::ostream& out, const LongJobCase& c) { return out << c.name; }

class LongJob : public ::testing::TestWithParam<LongJobCase> {};

TEST(LongJobOrder, DuplexSendsEachSheetsBackFirst) {
  EXPECT_EQ(expectedOrder(5, true), (std::vector<int>{2, 1, 4, 3, 5}));
  EXPECT_EQ(expectedOrder(4, true), (std::vector<int>{2, 1, 4, 3}));
  EXPECT_EQ(expectedOrder(3, false), (std::vector<int>{1, 2, 3}));
}

// Every page arrives exactly once and in the order the printer needs, and the
// job ends as printed with nothing left behind.
TEST_P(LongJob, EveryPageArrivesOnceInOrder) {
  const LongJobCase& c = GetParam();
  const bool duplex = *c.duplex != '\0';
  WholeJobSpec spec;
  spec.document = numberedDocument(PAGES);
  spec.options = std::string(OPTIONS) + (duplex ? std::string(" Duplex=") + c.duplex : "");
  spec.timeoutSeconds = 1200;
  spec.connection = ConnectionKind::Usb;
  WholeJob job(spec);
  job.run();
  job.expectEndedCleanly();

  std::vector<int> printed;
  for (const std::string& page : job.printer().pages()) printed.push_back(pageNumberOf(page));
  EXPECT_EQ(printed, expectedOrder(PAGES, duplex));
  EXPECT_TRUE(contains(job.printLog(), NORMAL_TAIL_END)) << job.printLog();
}

// DuplexTumble: no page is turned, so every page reads the same way up.
const LongJobCase CASES[] = {{"Simplex", ""}, {"Duplex", "DuplexTumble"}};

INSTANTIATE_TEST_SUITE_P(MoreThanTheRing, LongJob, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<LongJobCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace faults
