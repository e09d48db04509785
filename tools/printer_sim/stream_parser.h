// Splits the byte stream a printer receives into commands and raster packages.
//
// Commands are printable text ending in ";" (settings, events) or "?" (queries).
// A raster package is "RasterObject.Data#<n>=" or "RasterObject.RedData#<n>="
// followed by exactly n bytes and ";". The package bytes are taken by their
// count, so they may hold ";" and "?" freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace printersim {

struct StreamEvent {
  enum class Kind { Command, Package, Malformed };
  Kind kind = Kind::Command;
  std::string text;  // the command, the package header ("RasterObject.Data#5="), or what is wrong
  bool red = false;  // package of the red plane
  std::string data;  // package bytes
};

class StreamParser {
 public:
  // Longest command text taken before it is reported as malformed.
  static constexpr std::size_t kMaxCommand = 4096;
  // Largest package length accepted in a header.
  static constexpr std::uint64_t kMaxPackage = 64u * 1024u * 1024u;

  // Consumes bytes and appends every completed event to out. Consumption stops
  // once rasterLimit package bytes have been taken in this call. Returns the
  // number of bytes consumed.
  std::size_t feed(const char* bytes, std::size_t length, std::vector<StreamEvent>& out,
                   std::uint64_t rasterLimit = std::numeric_limits<std::uint64_t>::max());

  // Describes what is left unfinished (an incomplete command or package), or "".
  std::string unfinished() const;

  // Package bytes taken so far.
  std::uint64_t rasterBytes() const { return rasterBytes_; }

 private:
  enum class State { Text, Skip, Payload, Terminator };

  void endText(char terminator, std::vector<StreamEvent>& out);
  bool startPackage(std::vector<StreamEvent>& out);
  void endPackage(char byte, std::vector<StreamEvent>& out);

  State state_ = State::Text;
  std::string text_;
  std::string header_;
  bool red_ = false;
  std::uint64_t want_ = 0;
  std::string payload_;
  std::uint64_t rasterBytes_ = 0;
};

// A byte string made printable for one line: control bytes, DEL and bytes
// above 0x7f become \xNN.
std::string escapeBytes(const std::string& bytes);

}  // namespace printersim
