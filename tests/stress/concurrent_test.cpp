// Concurrent jobs: many queues of one private cupsd, each printing to a
// printer simulator of its own, all queues busy at once. Every page carries
// bars that name its queue, its job and its page, read back from what the
// printer decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "harness.h"
#include "private_cups.h"
#include "process.h"
#include "stress_support.h"

namespace {

constexpr int kQueues = 20;
constexpr int kJobsPerQueue = 2;
constexpr int kPages = 3;

struct Queue {
  std::string name;
  std::unique_ptr<PrinterSimulator> printer;
  std::vector<int> jobs;  // in the order printed
};

int countNotCompleted() {
  const e2e::CommandResult r = e2e::run({"lpstat", "-W", "not-completed", "-o"}, 30);
  std::istringstream lines(r.output);
  int n = 0;
  for (std::string line; std::getline(lines, line);) n += !line.empty();
  return n;
}

int countMatches(const std::string& text, const std::regex& pattern) {
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

// A normal tail of the print log; its status line quotes the job's line of
// the printer state file ("<job>-><queue>->...") or is empty when that line
// was gone (see the test).
std::regex normalTail(const std::string& statusLine) {
  return std::regex("打印页数：" + std::to_string(kPages) + "\\n纸张尺寸：A6\\n分辨率：300dpi\\n打印状态：" + statusLine +
                    "\\n\\n?EndTime:[^\\n]*\\n\\n={34}\\n\\n");
}

// The job's head in the print log once and whole, and at most one tail that
// names it. Heads and tails of jobs that run at once stand between each other.
void expectLogEntry(const std::string& log, int job, const std::string& queue) {
  const std::string id = std::to_string(job);
  const std::regex head("\\n\\n打印日期：[^\\n]*\\n打印机名称：" + queue + "\\n任务编号：" + id +
                        "\\n用户名：[^\\n]*\\n文件名称：[^\\n]*\\n打印份数：1\\n");
  EXPECT_EQ(countMatches(log, head), 1) << "head of job " << id;
  EXPECT_EQ(countMatches(log, std::regex("任务编号：" + id + "\\n")), 1) << "job " << id;
  EXPECT_LE(countMatches(log, normalTail(id + "->" + queue + "->[^\\n]*")), 1) << "job " << id;
  EXPECT_LE(countMatches(log, std::regex("打印状态：" + id + "->")), 1) << "job " << id;
}

// Heads and tails stand in the print log in the order they were written: a
// job's head when its ripstage starts, its tail when its sendstage ends, with
// those of the jobs running meanwhile between them. So no tail may stand
// before its own head (a tail naming a job comes after that job's head), and
// at no point may there be more tails than heads.
void expectTailsAfterHeads(const std::string& log) {
  const std::regex entryPart("任务编号：([0-9]+)\\n|打印页数：[0-9]+\\n(?:[^\\n]*\\n){2}打印状态：([0-9]*)");
  std::set<std::string> headsSeen;
  int tails = 0;
  for (auto part = std::sregex_iterator(log.begin(), log.end(), entryPart); part != std::sregex_iterator(); ++part) {
    const std::smatch& m = *part;
    if (m[1].matched) {
      headsSeen.insert(m[1].str());
      continue;
    }
    ++tails;
    EXPECT_LE(tails, static_cast<int>(headsSeen.size())) << "tail " << tails << " stands before its head";
    const std::string named = m[2].str();
    if (!named.empty()) {
      EXPECT_EQ(headsSeen.count(named), 1u) << "the tail of job " << named << " before its head";
    }
  }
}

// The lines of a state file by job id; a job id seen twice is reported.
std::map<int, std::string> stateLines(const std::string& path, const std::string& fileName) {
  std::map<int, std::string> lines;
  const std::regex format("([0-9]+)->([^>]+)->(.+)");
  std::istringstream in(e2e::readFile(path));
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, format)) << fileName << ": " << line;
    if (m.empty()) continue;
    const int job = std::stoi(m[1].str());
    EXPECT_EQ(lines.count(job), 0u) << fileName << " holds job " << job << " twice";
    lines[job] = m[2].str();
  }
  return lines;
}

TEST(ConcurrentJobs, EveryPageOnceAndInOrder) {
  e2e::PrivateCups cups;
  std::vector<Queue> queues(kQueues);
  for (int q = 0; q < kQueues; ++q) {
    SimulatorOptions options;
    options.outDir = cups.root() + "/printer" + std::to_string(q + 1);
    options.connections = 0;
    queues[q].printer = std::make_unique<PrinterSimulator>(options);
    queues[q].name = "STRESS_" + std::to_string(q + 1);
    cups.addQueue(queues[q].name, queues[q].printer->port());
    // Held until every job is queued, then all queues start at once.
    ASSERT_EQ(e2e::run({"cupsdisable", queues[q].name}).status, 0);
  }

  // The documents: page p of job j on queue q carries q, j and p bars.
  std::map<int, std::pair<int, int>> jobOf;  // job id -> (queue, job number)
  for (int j = 1; j <= kJobsPerQueue; ++j) {
    for (int q = 0; q < kQueues; ++q) {
      const std::string path = cups.root() + "/doc-" + std::to_string(q + 1) + "-" + std::to_string(j) + ".ps";
      e2e::writeFile(path, stress::barDocument({q + 1, j}, kPages));
      const int job = cups.print(queues[q].name, path, {"-o", "PageSize=A6", "-o", "Resolution=300dpi"});
      ASSERT_GT(job, 0) << cups.lastOutput();
      queues[q].jobs.push_back(job);
      jobOf[job] = {q, j};
    }
  }
  EXPECT_EQ(countNotCompleted(), kQueues * kJobsPerQueue);
  for (const Queue& queue : queues) EXPECT_EQ(e2e::run({"cupsenable", queue.name}).status, 0);

  for (const Queue& queue : queues) {
    if (cups.waitIdle(queue.name, 300)) continue;
    ADD_FAILURE() << queue.name << " did not end its jobs";
    for (int job : queue.jobs) std::cout << cups.jobDigest(job) << "\n" << queue.printer->transcript() << "\n";
  }

  // How many jobs ran at once: the heads written before the first tail.
  const std::string log = e2e::readFile(cups.printLog());
  const int together = countMatches(log.substr(0, log.find("EndTime:")), std::regex("任务编号："));
  std::cout << kQueues * kJobsPerQueue << " jobs on " << kQueues << " queues; " << together
            << " jobs had started before the first ended\n";
  // One whole normal tail per job. A job's state line is dropped by any job
  // ten or more numbers above it, so with 20 queues at once a job that ends
  // after such a job has rewritten the file finds no line of its own and its
  // tail has an empty status.
  const int tails = countMatches(log, normalTail("[^\\n]*"));
  const int tailsWithoutStatus = countMatches(log, normalTail(""));
  std::cout << tails << " normal tails in the print log, " << tailsWithoutStatus << " of them with an empty status\n";
  EXPECT_EQ(tails, kQueues * kJobsPerQueue) << log;
  expectTailsAfterHeads(log);
  for (Queue& queue : queues) {
    SCOPED_TRACE(queue.name);
    for (int job : queue.jobs) {
      EXPECT_EQ(cups.jobState(job), "completed") << cups.jobDigest(job);
      expectLogEntry(log, job, queue.name);
      EXPECT_EQ(stress::leftoversOf(job, cups.workspace()), std::vector<std::string>{});
    }
    queue.printer->stop();
    for (const std::string& note : queue.printer->notes()) EXPECT_EQ(note.find("malformed"), std::string::npos) << note;
    std::vector<std::vector<int>> expected, received;
    for (std::size_t j = 1; j <= queue.jobs.size(); ++j)
      for (int p = 1; p <= kPages; ++p) expected.push_back({jobOf[queue.jobs[0]].first + 1, static_cast<int>(j), p});
    for (const std::string& page : queue.printer->pages()) received.push_back(stress::barBands(page));
    EXPECT_EQ(received, expected) << queue.printer->transcript();
  }

  // The state files: one line per recent job. A rewrite drops only lines of
  // jobs more than nine below the writer, so the last ten jobs must all be there.
  const int newest = jobOf.rbegin()->first;
  for (const char* name : {"PrinterState_ravlen", "duplexFlagInfo_ravlen"}) {
    const std::map<int, std::string> lines = stateLines(cups.installDir() + name, name);
    for (int job = newest - 9; job <= newest; ++job) {
      ASSERT_EQ(jobOf.count(job), 1u);
      const auto line = lines.find(job);
      EXPECT_TRUE(line != lines.end()) << name << " lost job " << job << ":\n" << e2e::readFile(cups.installDir() + name);
      if (line != lines.end()) {
        EXPECT_EQ(line->second, queues[jobOf[job].first].name) << name;
      }
    }
    for (const auto& [job, queue] : lines) EXPECT_EQ(jobOf.count(job), 1u) << name << " has a line of job " << job;
  }
}

}  // namespace
