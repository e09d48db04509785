/*
 * Reads the script text into lists of reply items and hands them out while the printer runs.
 * parseScript() strips comments and passes line after line to parseLine(), which sets a rule or
 * splits a query's value into items for parseItem(). ReplyPlan::next() later takes the items of a
 * query in order. replyCode() reads the status back out of a finished reply, scripted or normal,
 * so that the printer's state can follow it.
 */
#include "sim_script.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace printersim {
namespace {

// Indexed by the value of Query, so the order here must match the enumerators.
constexpr std::array<const char*, kQueryCount> kQueryTexts = {
    "LockPrinter?", "Status?", "UnlockPrinter?", "CancelJob?", "Event=EndOfPage;"};

bool parseNumber(const std::string& text, std::uint64_t limit, std::uint64_t& value) {
  // At most 18 digits always fit 64 bits, so std::stoull below cannot throw. The digit check
  // refuses signs and blanks, which it would accept.
  if (text.empty() || text.size() > 18) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  value = std::stoull(text);
  return value <= limit;
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, ',')) parts.push_back(part);
  // getline gives no empty part after a final comma. Adding it turns "ok," into "ok" and "", and
  // parseItem() then refuses the empty item.
  if (!text.empty() && text.back() == ',') parts.push_back("");
  return parts;
}

// A reply text of the script: "ok" stands for the normal answer (empty).
bool parseReplyText(const std::string& text, std::string& reply) {
  if (text.empty()) return false;
  reply = text == "ok" ? "" : text;
  return true;
}

bool parseItem(const std::string& word, ReplyItem& item) {
  using Kind = ReplyItem::Kind;
  if (word.empty()) return false;
  if (word == "ok") { item.kind = Kind::Normal; return true; }
  if (word == "none") { item.kind = Kind::None; return true; }
  if (word == "garbage") { item.kind = Kind::Garbage; return true; }
  if (word == "long") { item.kind = Kind::Long; return true; }
  if (word == "drop") { item.kind = Kind::Drop; return true; }
  if (word.rfind("late:", 0) == 0) {
    // "late:1500:0003" has its second colon at index 10 - 1 = 9, so the delay is 1500 ms and the
    // text 0003. The delay may be at most 600000 ms, and an empty text is refused.
    const std::size_t colon = word.find(':', 5);
    std::uint64_t ms = 0;
    if (colon == std::string::npos || !parseNumber(word.substr(5, colon - 5), 600000, ms)) return false;
    item.kind = Kind::Late;
    item.delayMs = static_cast<int>(ms);
    return parseReplyText(word.substr(colon + 1), item.text);
  }
  if (word.rfind("split:", 0) == 0) {
    item.kind = Kind::Split;
    return parseReplyText(word.substr(6), item.text);
  }
  // Whatever is no keyword is sent literally, so a misspelt keyword becomes a reply text and not
  // an error.
  item.kind = Kind::Text;
  item.text = word;
  return true;
}

bool parseLine(const std::string& line, Script& script, std::string& why) {
  std::istringstream in(line);
  std::string first, rest, extra;
  in >> first >> rest >> extra;
  // A line that is blank, or was nothing but a comment, is fine.
  if (first.empty()) return true;
  if (!extra.empty() || rest.empty()) {
    why = "expected a name and one value";
    return false;
  }
  std::uint64_t number = 0;
  if (first == "drop-after-bytes") {
    // Zero is refused because the drop has to follow at least one raster byte.
    if (!parseNumber(rest, UINT64_MAX / 2, number) || number == 0) { why = "bad byte count"; return false; }
    script.dropAfterBytes = number;
    return true;
  }
  if (first == "ppm") {
    if (!parseNumber(rest, 100000, number)) { why = "bad pages per minute"; return false; }
    script.ppm = static_cast<int>(number);
    return true;
  }
  const std::optional<Query> query = queryOf(first);
  if (!query) { why = "unknown query or rule '" + first + "'"; return false; }
  for (const std::string& word : splitList(rest)) {
    ReplyItem item;
    if (!parseItem(word, item)) { why = "bad item '" + word + "'"; return false; }
    // Items are appended, so a second line for the same query continues its list. The rules above
    // keep the last value instead.
    script.replies[static_cast<std::size_t>(*query)].push_back(item);
  }
  return true;
}

}  // namespace

std::optional<Query> queryOf(const std::string& command) {
  for (std::size_t i = 0; i < kQueryCount; ++i) {
    if (command == kQueryTexts[i]) return static_cast<Query>(i);
  }
  return std::nullopt;
}

const char* queryText(Query query) { return kQueryTexts[static_cast<std::size_t>(query)]; }

bool parseScript(const std::string& text, Script& script, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::size_t hash = line.find('#');
    // The cut is made at the first '#' wherever it stands, so a reply text cannot contain one.
    if (hash != std::string::npos) line.erase(hash);
    std::string why;
    if (!parseLine(line, script, why)) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
  }
  return true;
}

std::string garbageReply() { return "NO-DIGITS-HERE!!"; }

// 4 + 508 = 512 bytes. replyCode() reads its start as 2, so it acts on the printer's state like a
// plain 0002.
std::string longReply() { return "0002" + std::string(508, '.'); }

// "  0003 x" gives 3 and "-12" gives -12. Of garbageReply() it reads "NO-D", where atol finds no
// number and returns 0.
int replyCode(const std::string& reply) {
  std::size_t i = 0;
  while (i < reply.size() && std::isspace(static_cast<unsigned char>(reply[i]))) ++i;
  std::string head;
  while (i < reply.size() && head.size() < 4 && !std::isspace(static_cast<unsigned char>(reply[i]))) head += reply[i++];
  return static_cast<int>(std::atol(head.c_str()));
}

ReplyItem ReplyPlan::next(Query query) {
  const auto index = static_cast<std::size_t>(query);
  const std::vector<ReplyItem>& items = script_.replies[index];
  // used_ counts over the whole run, so a new connection goes on in the list where the last one
  // stopped.
  if (used_[index] >= items.size()) return ReplyItem{};
  return items[used_[index]++];
}

}  // namespace printersim
