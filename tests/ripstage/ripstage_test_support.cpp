/*
 * Supplies what the tests need around a program under test: throwaway files and directories, child
 * processes, sample documents, a look into /proc and a second party on the job channel. Channel
 * items are consumed in a forked child, whereas ChannelCompanion keeps the channel open from a
 * thread of the test process. The job id is also the System V key of the channel's semaphore and
 * shared memory. Those objects outlive the processes that use them, so removeJobChannel has to
 * delete them.
 */
#include "ripstage_test_support.h"

#include <dirent.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "job_channel.h"

TempDir::TempDir() {
  char pattern[] = "/tmp/rst-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() { runProgram({"/bin/rm", "-rf", path_}); }

void writeFile(const std::string& path, const std::string& text, int mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // After the close, as a file still open for writing cannot be executed; chmod also makes the
  // mode independent of the umask.
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

// A file that cannot be opened reads as empty text.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool fileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// Makes one level, so parents come first; an existing directory is left as it is.
void makeDir(const std::string& path) { mkdir(path.c_str(), 0755); }

int uniqueJobId() {
  static std::atomic<int> counter{0};
  // Process 1234567 on its eighth call gets 100000 + 34567 * 100 + 7 = 3556707. Ids repeat after
  // 100 calls in one process.
  return 100000 + static_cast<int>(getpid() % 100000) * 100 + counter++ % 100;
}

int runProgram(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so the first argument must be a full path.
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each header line must bring its own newline, because the end of the comments follows directly.
std::string pagesPostScript(int pages, const std::string& headerLines) {
  std::ostringstream ps;
  ps << "%!PS-Adobe-3.0\n" << headerLines << "%%EndComments\n/Helvetica findfont 24 scalefont setfont\n";
  for (int page = 1; page <= pages; ++page) ps << "72 720 moveto (Page " << page << ") show showpage\n";
  ps << "%%EOF\n";
  return ps.str();
}

void makePdf(const std::string& psPath, const std::string& pdfPath, const std::string& level,
             const std::vector<std::string>& more) {
  std::vector<std::string> args = {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                   "-dCompatibilityLevel=" + level, "-sOutputFile=" + pdfPath};
  // Options go before the input file, since Ghostscript handles its arguments in order.
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(psPath);
  runProgram(args);
}

void makePdfCountedByGhostscript(const std::string& psPath, const std::string& pdfPath) {
  makePdf(psPath, pdfPath, "1.4", {"-sOwnerPassword=owner"});
}

// Items come back in the order they are consumed: copies, pages, size. One that does not arrive
// reads "timeout"; if the channel cannot be opened, all three are empty.
ChannelItems takeChannelItemsElsewhere(int jobId) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    JobChannel channel;
    std::string out;
    if (channel.initreceiver_jid("[test]", jobId) == 1) {
      for (int kind : {KIND_COPIES, KIND_PAGES, KIND_SIZE}) {
        const std::optional<std::string> item = channel.consume(kind, "[test]", 5000);
        out += item ? *item : "timeout";
        out += '\n';
      }
    }
    if (write(fds[1], out.data(), out.size()) < 0) _exit(1);
    _exit(0);
  }
  // Without this close the read loop would never see the end of the pipe.
  close(fds[1]);
  std::string text;
  char block[256];
  ssize_t n;
  while ((n = read(fds[0], block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  std::istringstream lines(text);
  ChannelItems items;
  std::getline(lines, items.copies);
  std::getline(lines, items.pages);
  std::getline(lines, items.size);
  return items;
}

void removeJobChannel(int jobId) {
  // Size and flags of 0 look up an existing object without creating one, so a repeated call does
  // no harm.
  int sem = semget(jobId, 0, 0);
  if (sem >= 0) semctl(sem, 0, IPC_RMID);
  int shm = shmget(jobId, 0, 0);
  if (shm >= 0) shmctl(shm, IPC_RMID, nullptr);
}

ChannelCompanion::ChannelCompanion(int jobId, std::function<bool()> moment)
    : thread_([this, jobId, moment = std::move(moment)] { lookFor(jobId, moment); }) {}

ChannelCompanion::~ChannelCompanion() {
  // Set before the join, or a thread still waiting for a channel would keep looping.
  stop_ = true;
  thread_.join();
}

void ChannelCompanion::lookFor(int jobId, const std::function<bool()>& moment) {
  while (!stop_) {
    // Looked at first without a word, so that the channel's set-up is tried
    // (and logged) only once ripstage has made the channel.
    if (moment() && semget(jobId, 0, 0) >= 0 && shmget(jobId, 0, 0) >= 0) {
      JobChannel opened;
      if (opened.initreceiver_jid("[companion]", jobId) == 1) {
        channel_ = std::move(opened);
        // Set last, once channel_ holds the opened channel.
        attached_ = true;
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  for (const std::string& name : listDir("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = readFile("/proc/" + name + "/stat");
    // The process name stands in parentheses and may itself contain spaces or ")", so parsing
    // starts after the last one. A process that has ended meanwhile reads as empty and is skipped.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    long parent = 0;
    rest >> state >> parent;
    if (parent == pid) children.push_back(static_cast<pid_t>(std::atol(name.c_str())));
  }
  return children;
}

std::string processName(pid_t pid) {
  std::string name = readFile("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}
