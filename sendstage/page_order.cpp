/*
 * Steps through the page numbers by arithmetic on the current one; 0 marks the end.
 */
#include "page_order.h"

PageOrder::PageOrder(int duplex) : duplex_(duplex), page_(duplex != 0 ? 2 : 1) {}

void PageOrder::sent() {
  if (alone_) {
    page_ = 0;
  } else if (duplex_ == 0) {
    ++page_;
  } else {
    // From 2 to 1, then from 1 to 4.
    page_ = page_ % 2 == 0 ? page_ - 1 : page_ + 3;
  }
}

void PageOrder::neverCame() {
  if (duplex_ != 0 && page_ % 2 == 0) {
    --page_;
    alone_ = true;
  } else {
    page_ = 0;
  }
}
