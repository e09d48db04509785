// The order in which the pages of a job go to the printer.
//
// Simplex: 1, 2, 3, ... Duplex: each pair even page first, then its odd page:
// 2, 1, 4, 3, ... The pages are those codestage produces, whatever page count
// the document announced: the order ends at the first page that codestage
// ended without. When that is the even page of a duplex pair, its odd page
// still goes, alone, and ends the order (so a last odd page goes alone).
#pragma once

class PageOrder {
 public:
  explicit PageOrder(int duplex);

  // The page to send now; 0 when the order has ended.
  int page() const { return page_; }
  // The page went to the printer.
  void sent();
  // codestage ended without the page.
  void neverCame();

 private:
  int duplex_;
  int page_;
  bool alone_ = false;  // the current page is the odd page of a pair without its even page
};
