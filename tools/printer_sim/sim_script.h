// The misbehaviour script of one simulator run: per query the replies to give
// to its successive occurrences, a connection drop after some raster bytes,
// and the printing speed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace printersim {

// The commands the printer answers.
enum class Query { LockPrinter, Status, UnlockPrinter, CancelJob, EndOfPage };
inline constexpr std::size_t kQueryCount = 5;

// The query a command text is, if any.
std::optional<Query> queryOf(const std::string& command);
const char* queryText(Query query);

struct ReplyItem {
  enum class Kind {
    Text,     // text, exactly
    Normal,   // the printer's normal answer
    None,     // no reply at all
    Late,     // text (or the normal answer) after delayMs
    Split,    // text (or the normal answer) in two pieces 300 ms apart
    Garbage,  // 16 bytes without a digit
    Long,     // 512 bytes beginning with 0002
    Drop,     // close the connection instead of replying
  };
  Kind kind = Kind::Normal;
  std::string text;     // for Text, Late, Split; empty for Late and Split means the normal answer
  int delayMs = 0;      // for Late
};

struct Script {
  std::array<std::vector<ReplyItem>, kQueryCount> replies;
  std::optional<std::uint64_t> dropAfterBytes;
  std::optional<int> ppm;
};

// Parses a script text; on failure returns false and describes the first bad line.
bool parseScript(const std::string& text, Script& script, std::string& error);

// The bytes of the fixed replies.
std::string garbageReply();
std::string longReply();

// The status code at the start of a reply: blanks skipped, at most four
// characters up to the next blank, read as a signed decimal number (0 when
// there is none).
int replyCode(const std::string& reply);

// Hands out the scripted items of each query in order, over the whole run.
class ReplyPlan {
 public:
  explicit ReplyPlan(Script script) : script_(std::move(script)) {}
  // The item for the next occurrence of query; Normal once the script's items are used up.
  ReplyItem next(Query query);
  const Script& script() const { return script_; }

 private:
  Script script_;
  std::array<std::size_t, kQueryCount> used_{};
};

}  // namespace printersim
