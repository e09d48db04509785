// What the ripstage tests share: a temporary directory that is removed with
// everything in it, small file helpers, unique job ids, documents made with
// the real Ghostscript, the job channel read from another process, and
// another stage holding the job channel.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "job_channel.h"

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& text, int mode = 0644);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
std::vector<std::string> listDir(const std::string& dir);
void makeDir(const std::string& path);

// A job id of its own for every call: above 100000, far below 2^31.
int uniqueJobId();

// Runs program with args (argument 0 first) and waits; its exit status, -1 when it did not exit.
int runProgram(const std::vector<std::string>& args);

// A PostScript document of the given number of pages, each page numbered in text.
std::string pagesPostScript(int pages, const std::string& headerLines);
// Converts PostScript to PDF with Ghostscript's pdfwrite (compatibility level
// e.g. "1.4"), with any further pdfwrite arguments.
void makePdf(const std::string& psPath, const std::string& pdfPath, const std::string& level,
             const std::vector<std::string>& more = {});
// The same with an owner password: a document whose page count ripstage
// leaves to Ghostscript, as it does not read encrypted documents itself.
void makePdfCountedByGhostscript(const std::string& psPath, const std::string& pdfPath);

// Takes copies, page count and expected page size of job jobId in a forked
// process, as sendstage and codestage do; texts of items not available within
// a few seconds are "timeout".
struct ChannelItems {
  std::string copies, pages, size;
};
ChannelItems takeChannelItemsElsewhere(int jobId);

// Removes the semaphore set and the shared memory block of the job, if any.
void removeJobChannel(int jobId);

// Another stage of the job as ripstage sees it, through the job channel: from
// its construction it looks for the job's channel every few milliseconds and,
// once the channel is there and its moment has come, attaches to the
// channel's block and holds it until it is destroyed, as codestage and
// sendstage do in a real chain.
class ChannelCompanion {
 public:
  explicit ChannelCompanion(int jobId, std::function<bool()> moment = [] { return true; });
  ~ChannelCompanion();
  ChannelCompanion(const ChannelCompanion&) = delete;
  ChannelCompanion& operator=(const ChannelCompanion&) = delete;
  bool attached() const { return attached_; }

 private:
  void lookFor(int jobId, const std::function<bool()>& moment);

  std::atomic<bool> stop_{false};
  std::atomic<bool> attached_{false};
  JobChannel channel_;  // the looking thread's until it has ended
  std::thread thread_;
};

// The ids of the processes whose parent is pid.
std::vector<pid_t> childrenOf(pid_t pid);
// The command name of a process ("" when gone).
std::string processName(pid_t pid);
