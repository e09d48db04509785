// The lines the stages write on standard error, read as cupsd reads them
// (the CUPS filter message protocol): "STATE: +reason", "STATE: -reason",
// "INFO:text", "WARNING:text", "ERROR:text", "DEBUG:text"; anything else is
// a plain log line.
#pragma once

#include <cstddef>
#include <string>

struct StatusLine {
  enum class Kind { StateAdd, StateRemove, Info, Warning, Error, Debug, Other };
  Kind kind = Kind::Other;
  std::string text;  // after the prefix, without the blank that may follow it
};

StatusLine parseStatusLine(const std::string& line);

// Splits the bytes of the status pipe into lines (without their line end).
class LineSplitter {
 public:
  void feed(const char* bytes, std::size_t length);
  bool next(std::string& line);
  // What is left without a line end, as a last line (at the end of the pipe).
  bool rest(std::string& line);

 private:
  std::string pending_;
};
