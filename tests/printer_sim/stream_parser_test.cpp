/*
 * Checks how the byte stream from a host is cut into commands, raster packages and reports of
 * malformed input. The caller hands feed() whatever bytes arrived, and the parser keeps an
 * incomplete command or package until later calls finish it, so the events must not depend on how
 * the stream was split. feed() returns how many bytes it took, which matters when a raster limit
 * stops it early. At the end of a stream, unfinished() describes what was left incomplete.
 * escapeBytes() makes unprintable bytes readable in such messages.
 */
#include "stream_parser.h"

#include <gtest/gtest.h>

namespace printersim {
namespace {

using Kind = StreamEvent::Kind;

// Feeds the stream in pieces of the given size and returns "kind:text" per event.
std::vector<StreamEvent> parse(const std::string& stream, std::size_t piece, StreamParser& parser) {
  std::vector<StreamEvent> events;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    const std::string part = stream.substr(at, piece);
    // Without a limit feed() must take the whole piece. The last piece may be shorter than the
    // others.
    EXPECT_EQ(parser.feed(part.data(), part.size(), events), part.size());
  }
  return events;
}

TEST(StreamParser, TakesPackageBytesByTheirCountWhateverTheyHold) {
  // The payload holds both terminators, a zero byte, a high byte and text that looks like a
  // package header: 34 bytes in all. The zero is added as a single character because a C string
  // literal would end there.
  const std::string data = std::string("a;b?c;;??") + '\0' + "RasterObject.Data#3=x;" + "\xff;";
  const std::string stream = "Copies=1;RasterObject.Data#" + std::to_string(data.size()) + "=" + data +
                             ";RasterObject.RedData#0=;Event=EndOfPage;LockPrinter?";
  // Size 1 breaks every header, payload and terminator across calls, while the last size delivers
  // everything at once. Each size gets a new parser, since a parser carries state from call to
  // call.
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, stream.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    StreamParser parser;
    const std::vector<StreamEvent> events = parse(stream, piece, parser);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, Kind::Command);
    EXPECT_EQ(events[0].text, "Copies=1;");
    EXPECT_EQ(events[1].kind, Kind::Package);
    EXPECT_EQ(events[1].text, "RasterObject.Data#" + std::to_string(data.size()) + "=");
    EXPECT_FALSE(events[1].red);
    EXPECT_EQ(events[1].data, data);
    EXPECT_EQ(events[2].kind, Kind::Package);
    EXPECT_TRUE(events[2].red);
    EXPECT_EQ(events[2].data, "");
    EXPECT_EQ(events[3].text, "Event=EndOfPage;");
    EXPECT_EQ(events[4].text, "LockPrinter?");
    // Only payload bytes are counted, not headers or closing semicolons.
    EXPECT_EQ(parser.rasterBytes(), data.size());
    EXPECT_EQ(parser.unfinished(), "");
  }
}

TEST(StreamParser, ReportsWhatDoesNotParse) {
  struct Case {
    std::string stream;
    std::vector<std::string> events;  // "C:" command, "P:" package header, "M:" malformed
    std::string unfinished;
  };
  // After an error, parsing goes on at the next possible command. A bad header ends at its '=', so
  // "#1x=;" leaves a lone ";" as a command. A package with the wrong closing byte is still
  // delivered, and that byte starts the next command: the S after "ab" becomes part of "Status?".
  // An overlong command is skipped up to its terminator and quoted by its first 64 characters.
  // Input that merely stops early gives no event and shows up in unfinished().
  const std::vector<Case> cases = {
      {"RasterObject.Data#=Status?", {"M:bad package header: RasterObject.Data#=", "C:Status?"}, ""},
      {"RasterObject.Data#1x=;", {"M:bad package header: RasterObject.Data#1x=", "C:;"}, ""},
      {"RasterObject.Data#99999999999=", {"M:bad package header: RasterObject.Data#99999999999="}, ""},
      {"RasterObject.Data#2=abStatus?",
       {"P:RasterObject.Data#2=", "M:package RasterObject.Data#2= not closed by ';' but by S", "C:Status?"}, ""},
      {"Cop\x01ies=1;Status?", {"M:command with unprintable bytes: Cop\\x01ies=1;", "C:Status?"}, ""},
      {"Status", {}, "unterminated command: Status"},
      {"RasterObject.Data#10=abc", {}, "package RasterObject.Data#10= cut off after 3 of 10 bytes"},
      {std::string(5000, 'x') + ";Status?",
       {"M:command longer than 4096 bytes: " + std::string(64, 'x') + "...", "C:Status?"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream.substr(0, 40));
    StreamParser parser;
    std::vector<std::string> seen;
    for (const StreamEvent& event : parse(c.stream, c.stream.size(), parser)) {
      const char* tag = event.kind == Kind::Command ? "C:" : event.kind == Kind::Package ? "P:" : "M:";
      seen.push_back(tag + event.text);
    }
    EXPECT_EQ(seen, c.events);
    EXPECT_EQ(parser.unfinished(), c.unfinished);
  }
}

TEST(StreamParser, StopsAtTheRasterLimit) {
  StreamParser parser;
  const std::string stream = "RasterObject.Data#10=0123456789;Status?";
  std::vector<StreamEvent> events;
  // The limit of 4 counts raster bytes, so feed() stops after the 21 header bytes and 4 of the
  // payload, at 25. No event is issued, because the package is still incomplete.
  const std::size_t used = parser.feed(stream.data(), stream.size(), events, 4);
  EXPECT_EQ(used, std::string("RasterObject.Data#10=0123").size());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(parser.rasterBytes(), 4u);
  // The caller goes on from the first byte not taken. The second call supplies the other 6 payload
  // bytes, and the event holds all 10 joined together.
  EXPECT_EQ(parser.feed(stream.data() + used, stream.size() - used, events), stream.size() - used);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].data, "0123456789");
  EXPECT_EQ(events[1].text, "Status?");
}

TEST(EscapeBytes, WritesControlAndHighBytesAsHex) {
  EXPECT_EQ(escapeBytes(std::string("0002\r\n\x7f\x80 ok", 11)), "0002\\x0D\\x0A\\x7F\\x80 ok");
  // The explicit length is needed: built from the literal alone, the string would be empty.
  EXPECT_EQ(escapeBytes(std::string("\0", 1)), "\\x00");
}

}  // namespace
}  // namespace printersim
