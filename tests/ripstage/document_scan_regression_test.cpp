// Document scans of input that the fuzz target of the scan turned up.
#include <gtest/gtest.h>

#include <climits>

#include "document_scan.h"
#include "page_geometry.h"
#include "ripstage_test_support.h"

namespace {

// Moving a far-off box to the origin overflowed int; it now holds at the limit
// and the box is refused as unrenderable, so the paper's box is used.
TEST(DocumentScanRegression, BoxFarFromTheOriginDoesNotOverflow) {
  TempDir dir;
  const std::string path = dir / "doc.ps";
  writeFile(path, "%!PS\n%%BoundingBox: 2000000000 2000000000 2000000000 2000000000\n");
  DocumentScan scan;
  ASSERT_TRUE(scanDocument(path, scan));
  ASSERT_TRUE(scan.found_box);
  EXPECT_EQ(scan.box, (Box{0, 0, INT_MAX, INT_MAX}));
  EXPECT_FALSE(boxIsRenderable(scan.box, 600));
}

TEST(DocumentScanRegression, BoxFarBelowTheOriginDoesNotOverflow) {
  TempDir dir;
  const std::string path = dir / "doc.ps";
  writeFile(path, "%!PS\n%%BoundingBox: -2000000000 -2000000000 -2000000000 -2000000000\n");
  DocumentScan scan;
  ASSERT_TRUE(scanDocument(path, scan));
  ASSERT_TRUE(scan.found_box);
  EXPECT_EQ(scan.box, (Box{0, 0, INT_MIN, INT_MIN}));
  EXPECT_FALSE(boxIsRenderable(scan.box, 600));
}

}  // namespace
