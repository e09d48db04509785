// DIR/transcript.txt: one line per event, flushed as it is written. Lines
// may come from the page writer's thread as well as from the connection.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace printersim {

class Transcript {
 public:
  explicit Transcript(const std::string& path);
  bool ok() const { return file_ != nullptr; }

  void received(const std::string& command);  // "> ..." (escaped)
  void sent(const std::string& reply);        // "< ..." (escaped)
  void note(const std::string& text);         // "# ..."

 private:
  void line(const char* prefix, const std::string& text);
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::mutex mutex_;
  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace printersim
