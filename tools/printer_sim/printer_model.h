// The printer's own state, kept across connections: which connection holds the
// lock and which received pages are still being printed.
#pragma once

#include <chrono>
#include <deque>
#include <string>

#include "sim_script.h"

namespace printersim {

using Clock = std::chrono::steady_clock;

class PrinterModel {
 public:
  // ppm: pages per minute; 0 prints in no time.
  explicit PrinterModel(int ppm) : ppm_(ppm) {}

  // The normal answer to a query from a connection.
  std::string normalAnswer(Query query, int connection, Clock::time_point now);

  // What the printer does after answering query with the given status code:
  // a lock (2, 6244) takes the free printer, an unlock (3) releases it, and a 4
  // to any query cancels the job (its pages are dropped, the lock released).
  void afterAnswer(Query query, int code, int connection);

  // A page has been received completely; it prints after the pages before it.
  void pageReceived(Clock::time_point now);

  // A closed connection gives up its lock.
  void connectionClosed(int connection);

  bool printing(Clock::time_point now);
  int lockHolder() const { return lockHolder_; }

 private:
  static constexpr int kNobody = -1;
  int ppm_;
  int lockHolder_ = kNobody;
  std::deque<Clock::time_point> pageDone_;
};

}  // namespace printersim
