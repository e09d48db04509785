/*
 * Gives a fuzz process one directory on disk and whole-file reads and writes. The first call of
 * scratchDir makes the directory and registers its removal; later calls return the same path.
 * Removal hangs on a normal exit, so an abort leaves the files behind.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string makeScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vorn-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern;
}

void removeScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(scratchDir(), ignored);
}

}  // namespace

const std::string& scratchDir() {
  static const std::string dir = [] {
    std::string made = makeScratchDir();
    return made;
  }();
  // Registered once dir is complete, so at exit the handler runs before the string is destroyed
  // and can still read the path.
  static const bool registered = std::atexit(removeScratchDir) == 0;
  (void)registered;
  return dir;
}

void writeWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) {
    std::perror(path.c_str());
    std::abort();
  }
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void reserveChannelDescriptors() {
  for (int fd = 3; fd <= 4; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    int null = open("/dev/null", O_RDWR);
    // A result equal to fd is already in place and must stay open.
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}
