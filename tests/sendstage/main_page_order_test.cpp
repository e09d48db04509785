// The order in which pages go to the printer, and the start-up helpers that
// decide what the log may show of the device URI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_loop.h"
#include "start_up.h"

namespace {

std::vector<int> sendingOrder(int pageCount, int duplex) {
  std::vector<int> order;
  for (int page = firstPage(duplex); page != 0 && order.size() < 100; page = nextPage(page, pageCount, duplex)) {
    order.push_back(page);
  }
  return order;
}

TEST(PageOrder, DuplexSendsEachPairEvenPageFirstAndALastOddPageAlone) {
  const std::vector<std::vector<int>> expected = {
      {2, 1}, {2, 1, 3}, {2, 1, 4, 3}, {2, 1, 4, 3, 5}, {2, 1, 4, 3, 6, 5}, {2, 1, 4, 3, 6, 5, 7},
  };
  for (int duplex : {1, 2}) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const int pageCount = static_cast<int>(i) + 2;
      EXPECT_EQ(sendingOrder(pageCount, duplex), expected[i]) << pageCount << " pages, duplex " << duplex;
    }
  }
}

TEST(PageOrder, SimplexSendsPagesInTheirOrder) {
  EXPECT_EQ(sendingOrder(1, 0), (std::vector<int>{1}));
  EXPECT_EQ(sendingOrder(4, 0), (std::vector<int>{1, 2, 3, 4}));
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
