/*
 * Formats each entry outside the lock, then writes and flushes it under the mutex, so entries from
 * different threads stay whole.
 */
#include "transcript.h"

#include "stream_parser.h"

namespace printersim {

Transcript::Transcript(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {}

void Transcript::line(const char* prefix, const std::string& text) {
  // Without an open file, entries are silently dropped.
  if (!file_) return;
  // Escaping turns a newline into \x0A, keeping one entry on one line.
  const std::string whole = prefix + escapeBytes(text) + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(whole.data(), 1, whole.size(), file_.get());
  std::fflush(file_.get());
}

void Transcript::received(const std::string& command) { line("> ", command); }
void Transcript::sent(const std::string& reply) { line("< ", reply); }
void Transcript::note(const std::string& text) { line("# ", text); }

}  // namespace printersim
