// Build paths, temporary directories, test install directories and small file helpers.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "harness.h"

#ifndef HARNESS_BUILD_DIR
#error "HARNESS_BUILD_DIR must name the build directory"
#endif

namespace fs = std::filesystem;

// An empty VORN_BUILD_DIR counts as unset.
std::string buildDir() {
  const char* over = std::getenv("VORN_BUILD_DIR");
  return (over != nullptr && over[0] != '\0') ? over : HARNESS_BUILD_DIR;
}

std::string buildPath(const std::string& relative) { return buildDir() + "/" + relative; }

// Throws std::invalid_argument for a name outside the table. It does not look at the disk, so a
// listed program that was never built still yields its path, and the caller finds out on use.
std::string programPath(const std::string& name) {
  static const std::map<std::string, std::string> places = {
      {"sendstage", "sendstage/sendstage"},
      {"codestage", "codestage/codestage"},
      {"ripstage", "ripstage/ripstage"},
      {"printer_sim", "tools/printer_sim/printer_sim"},
      {"ravlen_cancel_job", "tools/ravlen_cancel_job/ravlen_cancel_job"},
      {"harness_usb_backend", "tests/harness/harness_usb_backend"},
      {"harness_probe_filter", "tests/harness/harness_probe_filter"},
  };
  const auto place = places.find(name);
  if (place == places.end()) throw std::invalid_argument("no program of the build is called " + name);
  return buildPath(place->second);
}

TempDir::TempDir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp overwrites the six X's in this very buffer, so pattern holds the real name only after
  // the call succeeds.
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing; a directory that cannot be removed
  // simply stays.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// dir_ is built from root_, so root_ must stay declared before it in the class.
TestInstall::TestInstall() : root_("vorn-install"), dir_(root_.path() + "/") {
  fs::create_directories(workspace());
  // The mode is set explicitly because the umask could narrow the one given at creation.
  for (const std::string& file : {printerStateFile(), duplexFlagFile()}) {
    if (!writeTextFile(file, "")) throw std::runtime_error("cannot create " + file);
    ::chmod(file.c_str(), 0644);
  }
}

// Also false when the link already exists, so a second call on the same install reports failure.
bool TestInstall::installCancelProgram() const {
  const std::string program = programPath("ravlen_cancel_job");
  if (::access(program.c_str(), X_OK) != 0) return false;
  std::error_code error;
  fs::create_symlink(program, path("ravlen_cancel_job"), error);
  return !error;
}

std::vector<std::string> TestInstall::env() const { return {"VORNLASER_INSTALL_DIR=" + dir_}; }

std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(readTextFile(path));
  // Empty lines are kept and a last line without a newline counts: "a\n\nb" gives three lines,
  // "a\n" gives one.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool writeTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

int runProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the spawn.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Empty args leave only the terminating null, which is caught here before the spawn.
  if (argv[0] == nullptr || posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // A signal handled by this process can interrupt the wait; the child is then still unreaped, so
  // wait again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
