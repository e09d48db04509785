// What the ERROR line of a failed Ghostscript run blames.
#include <gtest/gtest.h>

#include "render_pages.h"
#include "ripstage_test_support.h"

namespace {

// Checks that failureCulprit looks at the workspace first and blames the document only when a page
// file of the given size would fit there.
TEST(FailureCulprit, WorkspaceThatTakesNoPageFileElseTheDocument) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string workspace;
    long long pageSize;
    std::string culprit;
  };
  // 1LL << 62 bytes are 4 EiB, more than a disk has free, so the workspace counts as full without
  // being filled.
  const Case cases[] = {
      {"workspace missing", dir / "gone", 100, "most likely the workspace " + (dir / "gone") + " is not writable"},
      {"no room for a page file", dir.path(), 1LL << 62, "most likely the workspace " + dir.path() + " is full"},
      {"room enough", dir.path(), 100, "most likely the document is damaged or not a PDF/PostScript file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureCulprit(c.workspace, c.pageSize), c.culprit) << c.what;
  }
}

}  // namespace
