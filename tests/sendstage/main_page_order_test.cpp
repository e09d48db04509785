// The order in which pages go to the printer, and the start-up helpers that
// decide what the log may show of the device URI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_order.h"
#include "start_up.h"

namespace {

// The pages sent when codestage produces pages 1 to produced and then ends.
std::vector<int> sendingOrder(int produced, int duplex) {
  std::vector<int> order;
  PageOrder pages(duplex);
  while (pages.page() != 0 && order.size() < 100) {
    if (pages.page() <= produced) {
      order.push_back(pages.page());
      pages.sent();
    } else {
      pages.neverCame();
    }
  }
  return order;
}

TEST(PageOrder, DuplexSendsEachPairEvenPageFirstAndALastOddPageAlone) {
  const std::vector<std::vector<int>> expected = {
      {}, {1}, {2, 1}, {2, 1, 3}, {2, 1, 4, 3}, {2, 1, 4, 3, 5}, {2, 1, 4, 3, 6, 5}, {2, 1, 4, 3, 6, 5, 7},
  };
  for (int duplex : {1, 2}) {
    for (std::size_t produced = 0; produced < expected.size(); ++produced) {
      EXPECT_EQ(sendingOrder(static_cast<int>(produced), duplex), expected[produced])
          << produced << " pages, duplex " << duplex;
    }
  }
}

TEST(PageOrder, SimplexSendsPagesInTheirOrder) {
  EXPECT_EQ(sendingOrder(0, 0), (std::vector<int>{}));
  EXPECT_EQ(sendingOrder(1, 0), (std::vector<int>{1}));
  EXPECT_EQ(sendingOrder(4, 0), (std::vector<int>{1, 2, 3, 4}));
}

// codestage ended without page 2 (its conversion failed): the job ends there,
// without the pages after it.
TEST(PageOrder, PageThatNeverCameEndsTheOrder) {
  PageOrder simplex(0);
  simplex.sent();
  ASSERT_EQ(simplex.page(), 2);
  simplex.neverCame();
  EXPECT_EQ(simplex.page(), 0);

  PageOrder duplex(1);
  duplex.sent();
  duplex.sent();
  ASSERT_EQ(duplex.page(), 4);
  duplex.neverCame();
  ASSERT_EQ(duplex.page(), 3);
  duplex.neverCame();
  EXPECT_EQ(duplex.page(), 0);
}

TEST(DeviceUriForTheLog, UserInformationIsLeftOut) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"socket://192.168.1.20:9100", "socket://192.168.1.20:9100"},
      {"socket://admin:secret@192.168.1.20:9100", "socket://192.168.1.20:9100"},
      {"socket://a@b:p@ss@printer/queue?x=1@2", "socket://printer/queue?x=1@2"},
      {"usb://VORN/KR730DN?serial=12@34", "usb://VORN/KR730DN?serial=12@34"},
      {"ipp://user@host", "ipp://host"},
      {"no-scheme@host", "no-scheme@host"},
  };
  for (const auto& [uri, shown] : cases) EXPECT_EQ(uriWithoutUserInfo(uri), shown) << uri;
}

}  // namespace
