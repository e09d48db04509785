/*
 * Runs received bytes through a four-state machine whose state outlives each feed call, so a
 * command or package may be split anywhere between calls. Text gathers characters until a
 * terminator makes a command or '=' completes a package header; Payload then copies by count and
 * Terminator checks the closing byte. Bad input becomes a Malformed event in sequence with the
 * others, and parsing carries on after it.
 */
#include "stream_parser.h"

#include <algorithm>
#include <cstdio>

namespace printersim {
namespace {

constexpr const char* kBlackPrefix = "RasterObject.Data#";
constexpr const char* kRedPrefix = "RasterObject.RedData#";

// A text shorter than the prefix compares unequal, so no length check is needed first.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool isPrintable(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7f;
  });
}

StreamEvent malformed(const std::string& what) {
  StreamEvent event;
  event.kind = StreamEvent::Kind::Malformed;
  event.text = what;
  return event;
}

}  // namespace

std::string escapeBytes(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // Where char is signed, 0x80 would otherwise reach %02X sign-extended, as FFFFFF80.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    }
  }
  return out;
}

// The limit is tested only in Payload, so commands and a closing ';' still pass once it is used
// up. With limit 3 and a 5-byte package, the call stops after 3 payload bytes; the caller must
// offer the unconsumed rest again.
std::size_t StreamParser::feed(const char* bytes, std::size_t length, std::vector<StreamEvent>& out,
                               std::uint64_t rasterLimit) {
  std::uint64_t rasterTaken = 0;
  std::size_t i = 0;
  while (i < length) {
    if (state_ == State::Payload) {
      if (rasterTaken >= rasterLimit) break;
      // Payload is left as soon as it is full and never entered for length 0, so at least one byte
      // is taken here and the loop advances.
      const std::uint64_t room = std::min<std::uint64_t>(want_ - payload_.size(), rasterLimit - rasterTaken);
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(room, length - i));
      payload_.append(bytes + i, take);
      i += take;
      rasterTaken += take;
      rasterBytes_ += take;
      if (payload_.size() == want_) state_ = State::Terminator;
      continue;
    }
    const char c = bytes[i++];
    switch (state_) {
      case State::Terminator:
        endPackage(c, out);
        // endPackage has already returned to Text, so after a 2-byte package "ABX;" yields the
        // package AB, a Malformed event and the command "X;".
        if (c != ';') --i;  // the stray byte begins the next command
        break;
      case State::Skip:
        // The overlong command was reported on entering Skip, so its terminator adds no second
        // event.
        if (c == ';' || c == '?') state_ = State::Text;
        break;
      case State::Text:
        if (c == ';' || c == '?') {
          endText(c, out);
        } else if (c == '=' && (startsWith(text_, kBlackPrefix) || startsWith(text_, kRedPrefix))) {
          text_ += c;
          // A refused header leaves the state at Text, so the bytes behind it are read as
          // commands.
          if (!startPackage(out)) text_.clear();
        } else if (text_.size() >= kMaxCommand) {
          out.push_back(malformed("command longer than " + std::to_string(kMaxCommand) +
                                  " bytes: " + escapeBytes(text_.substr(0, 64)) + "..."));
          text_.clear();
          state_ = State::Skip;
        } else {
          text_ += c;
        }
        break;
      case State::Payload:
        break;
    }
  }
  return i;
}

void StreamParser::endText(char terminator, std::vector<StreamEvent>& out) {
  // The terminator stays in the text, which lets the receiver tell a query from a setting.
  std::string command = text_ + terminator;
  text_.clear();
  if (!isPrintable(command)) {
    out.push_back(malformed("command with unprintable bytes: " + escapeBytes(command)));
    return;
  }
  StreamEvent event;
  event.kind = StreamEvent::Kind::Command;
  event.text = std::move(command);
  out.push_back(std::move(event));
}

bool StreamParser::startPackage(std::vector<StreamEvent>& out) {
  const bool red = startsWith(text_, kRedPrefix);
  const std::string prefix = red ? kRedPrefix : kBlackPrefix;
  // Drops the prefix and the final '=': "RasterObject.Data#5=" has 20 characters, 20 - 18 - 1 = 1,
  // giving "5".
  const std::string digits = text_.substr(prefix.size(), text_.size() - prefix.size() - 1);
  // Ten digits at most keep std::stoull from overflowing and throwing.
  const bool numeric = !digits.empty() && digits.size() <= 10 &&
                       std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!numeric || std::stoull(digits) > kMaxPackage) {
    out.push_back(malformed("bad package header: " + escapeBytes(text_)));
    return false;
  }
  header_ = text_;
  text_.clear();
  red_ = red;
  want_ = std::stoull(digits);
  payload_.clear();
  payload_.reserve(static_cast<std::size_t>(want_));
  state_ = want_ == 0 ? State::Terminator : State::Payload;
  return true;
}

void StreamParser::endPackage(char byte, std::vector<StreamEvent>& out) {
  StreamEvent event;
  event.kind = StreamEvent::Kind::Package;
  event.text = header_;
  event.red = red_;
  event.data = std::move(payload_);
  payload_.clear();
  out.push_back(std::move(event));
  state_ = State::Text;
  // The package is delivered even when its closing byte is wrong; the complaint follows it.
  if (byte != ';') {
    out.push_back(malformed("package " + header_ + " not closed by ';' but by " + escapeBytes(std::string(1, byte))));
  }
}

std::string StreamParser::unfinished() const {
  switch (state_) {
    case State::Text:
      return text_.empty() ? "" : "unterminated command: " + escapeBytes(text_.substr(0, 64));
    case State::Skip:
      return "unterminated overlong command";
    case State::Payload:
    case State::Terminator:
      // When just the closing byte is absent, both counts are equal, as in "5 of 5 bytes".
      return "package " + header_ + " cut off after " + std::to_string(payload_.size()) + " of " +
             std::to_string(want_) + " bytes";
  }
  return "";
}

}  // namespace printersim
