// Small helpers shared by the benchmark programs.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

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

// Resident set size of a process in KiB, from /proc (0 when it is gone).
long residentKiB(pid_t pid);
// Parent process id of a process (0 when it is gone).
pid_t parentOf(pid_t pid);
// Every process id in /proc.
std::vector<pid_t> allProcesses();

double seconds(const struct timeval& tv);
