// A job channel's block seen from outside, as another program attached to it
// sees it: the header fields and the texts of the ring places. The view has an
// attachment of its own, read-only, that ends with the object.
#pragma once

#include <sys/shm.h>

#include <cstring>
#include <string>

#include "job_channel.h"

namespace testsupport {

class ChannelView {
 public:
  explicit ChannelView(int shmid) {
    void* address = shmat(shmid, nullptr, SHM_RDONLY);
    if (address != reinterpret_cast<void*>(-1)) base_ = static_cast<const char*>(address);
  }
  ~ChannelView() {
    if (base_ != nullptr) shmdt(base_);
  }
  ChannelView(const ChannelView&) = delete;
  ChannelView& operator=(const ChannelView&) = delete;

  // The text in ring place p ("<no block>" when the segment could not be attached).
  std::string place(int p) const {
    if (base_ == nullptr) return "<no block>";
    const char* text = base_ + SHM_RING + BUFSIZE * p;
    return std::string(text, strnlen(text, BUFSIZE));
  }
  // The header field at offset (-1 when the segment could not be attached).
  int header(int offset) const {
    int value = -1;
    if (base_ != nullptr) std::memcpy(&value, base_ + offset, sizeof value);
    return value;
  }

 private:
  const char* base_ = nullptr;
};

}  // namespace testsupport
