// The page number of a file name on the job channel, and the channel's own
// round trip of a plane file name: put by codestage, taken by sendstage.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "job_channel.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

int channelKey() { return 100000 + static_cast<int>(getpid() % 1000000); }

// The channel of this fuzzing process, re-initialised for every round trip and removed at exit.
JobChannel channel;

void removeChannel() { channel.remove(); }

// The digits among the last ten characters, computed the plain way.
long long expectedNumber(const std::string& name) {
  std::size_t start = name.size() > 10 ? name.size() - 10 : 0;
  long long number = 0;
  for (std::size_t i = start; i < name.size(); ++i) {
    if (name[i] >= '0' && name[i] <= '9') number = number * 10 + (name[i] - '0');
  }
  return number > INT_MAX ? number % 1000000000LL : number;
}

bool channelReady = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  channelReady = channel.initsender_jid("[fuzz]", channelKey()) == 1;
  std::atexit(removeChannel);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  const int number = getpageNumber(name.c_str());
  check(number == expectedNumber(name), "page number");
  check(number >= 0, "page number not negative");

  // A fresh channel for every round trip, as every job has its own.
  if (!channelReady || channel.initsender_jid("[fuzz]", channelKey()) != 1) return 0;
  if (name.empty() || name.size() >= BUFSIZE) {
    check(channel.produce(name.c_str(), KIND_FILE, "[fuzz]") == -1,
          "an empty name or one of 100 bytes or more is refused");
    return 0;
  }
  check(channel.produce(name.c_str(), KIND_FILE, "[fuzz]") == 0, "a short name is stored");
  const std::optional<std::string> taken = channel.consume_jid(KIND_FILE, name.c_str(), "[fuzz]", 0);
  // A name with a page number lies in the place of its page and comes back as put.
  if (number >= 1 && name.size() >= 2) {
    check(taken.has_value(), "an item was waiting");
    check(*taken == name, "the name put is the name taken");
  }
  return 0;
}
