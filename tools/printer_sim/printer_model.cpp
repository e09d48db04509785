/*
 * Decides the printer's answers from two facts: which connection holds the lock and when the
 * received pages will be finished. normalAnswer() proposes a reply without touching the lock.
 * afterAnswer() then applies the code of the reply that was chosen, which a script may have
 * replaced, so the state follows what the host is told.
 */
#include "printer_model.h"

namespace printersim {
namespace {

constexpr const char* kLocked = "0002";
constexpr const char* kReady = "0003";
constexpr const char* kCancelled = "0004";
constexpr const char* kBusy = "1001";

}  // namespace

// Finish times are queued in rising order, so dropping them from the front until one lies ahead
// leaves just the unfinished pages.
bool PrinterModel::printing(Clock::time_point now) {
  while (!pageDone_.empty() && pageDone_.front() <= now) pageDone_.pop_front();
  return !pageDone_.empty();
}

std::string PrinterModel::normalAnswer(Query query, int connection, Clock::time_point now) {
  switch (query) {
    case Query::LockPrinter:
      if (lockHolder_ == connection) return kLocked;
      // Held by another connection, or still printing the pages of a job whose connection is gone.
      if (lockHolder_ != kNobody || printing(now)) return kBusy;
      return kLocked;
    case Query::Status:
      return lockHolder_ != kNobody ? kLocked : kReady;
    case Query::UnlockPrinter:
      // While pages print, the holder gets 1001 and keeps the lock, since afterAnswer() releases
      // it on a 3.
      return printing(now) ? kBusy : kReady;
    case Query::CancelJob:
      return kCancelled;
    case Query::EndOfPage:
      return kLocked;
  }
  return kReady;
}

void PrinterModel::afterAnswer(Query query, int code, int connection) {
  if (code == 4) {
    // A 4 drops the pages whoever asked, but the lock is released just when this connection holds
    // it.
    pageDone_.clear();
    if (lockHolder_ == connection) lockHolder_ = kNobody;
    return;
  }
  if (query == Query::LockPrinter && (code == 2 || code == 6244) && lockHolder_ == kNobody) {
    lockHolder_ = connection;
  } else if (query == Query::UnlockPrinter && code == 3 && lockHolder_ == connection) {
    lockHolder_ = kNobody;
  }
}

void PrinterModel::pageReceived(Clock::time_point now) {
  if (ppm_ <= 0) return;
  // At 20 ppm a page takes 3000 ms: pages received at 0 s and 1 s finish at 3 s and 6 s, and one
  // received at 10 s starts at once and finishes at 13 s.
  const Clock::time_point start = pageDone_.empty() || pageDone_.back() < now ? now : pageDone_.back();
  pageDone_.push_back(start + std::chrono::milliseconds(60000 / ppm_));
}

void PrinterModel::connectionClosed(int connection) {
  // pageDone_ is kept, so the next connection's lock request can still get 1001.
  if (lockHolder_ == connection) lockHolder_ = kNobody;
}

}  // namespace printersim
