// Small helpers shared by the benchmark programs.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

// Monotonic clock and this process's CPU clock, in seconds.
double wallNow();
double cpuNow();

// Median of the values (0 for none).
double median(std::vector<double> values);

// A temporary directory removed with everything in it when this ends.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A timeval (as in struct rusage) in seconds.
double seconds(const struct timeval& tv);
