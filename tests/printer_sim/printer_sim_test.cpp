// printer_sim as a program: what a host sends over TCP comes out in the
// transcript and the page files, and every script item answers as documented.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "harness.h"
#include "page_image.h"

namespace {

// Far above the longest scripted delay (400 ms), so a late reply is still caught, while a reply
// that never comes ends the wait instead of hanging the test.
constexpr int kReadTimeoutMs = 10000;

// The host end of one connection to the simulator.
class Host {
 public:
  // Failure is thrown because the fatal ASSERT_ macros contain a return statement and cannot be
  // used in a constructor. Only the loopback address is tried, so the simulator must already be
  // listening on this port when a Host is built.
  explicit Host(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_.get() < 0 || ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to the simulator");
    }
  }
  // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
  // would end the whole test program. A short write counts as a failure too. ASSERT_EQ returns
  // from this method only, so the calling test runs on after a failure.
  void send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until count bytes came or the printer closed the connection.
  std::string receive(std::size_t count) {
    std::string got;
    while (got.size() < count) {
      pollfd p{fd_.get(), POLLIN, 0};
      // The limit applies to each wait, not to the whole call. A timeout leaves closed_ false,
      // which is how a silent printer is told from one that hung up.
      if (::poll(&p, 1, kReadTimeoutMs) <= 0) break;
      char buffer[4096];
      // No more than the missing bytes are asked for, so anything beyond count stays in the socket
      // for the next receive(). Tests can therefore check the answers one after another even when
      // they arrive together.
      const ssize_t n = ::recv(fd_.get(), buffer, std::min(sizeof buffer, count - got.size()), 0);
      // Zero is an orderly close and a negative value an error such as a reset; both count as the
      // printer being gone.
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // True when the printer closed the connection without sending anything more.
  bool closedByPrinter() { return receive(1).empty() && closed_; }
  void close() { fd_.reset(); }

 private:
  Fd fd_;
  // Set by receive() at the end of the stream or on an error, and not cleared again.
  bool closed_ = false;
};

// The number counts the payload alone, without the closing semicolon: package("ab") gives
// "RasterObject.Data#2=ab;".
std::string package(const std::string& bytes, bool red = false) {
  return std::string(red ? "RasterObject.RedData#" : "RasterObject.Data#") + std::to_string(bytes.size()) + "=" +
         bytes + ";";
}

// A page of noise, which JBIG cannot squeeze much: its coded form spans packages.
PbmImage noisePage(unsigned long width, unsigned long height, unsigned seed) {
  PbmImage page;
  page.width = width;
  page.height = height;
  page.rows.resize(page.bytesPerRow() * height);
  // The generator's sequence is fixed by the standard, so the same size and seed give the same
  // page again. Tests rely on this when they rebuild a page to compare it with a decoded file.
  std::mt19937 random(seed);
  for (unsigned char& byte : page.rows) byte = static_cast<unsigned char>(random());
  // Keeps the used bits of the last byte in a row, which are its high bits. Width 2479 leaves 7
  // bits: 0xFF00 >> 7 is 0x1FE, cut to 0xFE, so the lowest bit is cleared. For a multiple of 8 the
  // shift by 8 gives 0xFF and nothing is cleared. Without this, noise in the padding would take
  // part in the byte-for-byte comparison of rows.
  const unsigned padMask = static_cast<unsigned char>(0xFF00 >> (width % 8 == 0 ? 8 : width % 8));
  for (unsigned long y = 0; y < height; ++y) page.rows[(y + 1) * page.bytesPerRow() - 1] &= padMask;
  return page;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(PrinterSim, PageSentAsJbigPackagesComesBackDecodedBitForBit) {
  const PbmImage first = noisePage(2479, 240, 1);
  const PbmImage second = noisePage(64, 16, 2);
  const std::string bie = printersim::encodeJbig(first);
  // More than 65536 bytes means at least three packages of up to 32768 bytes, so the page really
  // has to be joined from several.
  ASSERT_GT(bie.size(), 65536u);
  ASSERT_NE(bie.find(';'), std::string::npos);  // the length, not the bytes, ends a package
  ASSERT_NE(bie.find('?'), std::string::npos);
  PrinterSimulator printer;
  {
    Host host(printer.port());
    host.send("LockPrinter?");
    EXPECT_EQ(host.receive(4), "0002");
    // The last package carries whatever is left. No answer is awaited between packages; the next
    // one comes only after the end-of-page event.
    for (std::size_t at = 0; at < bie.size(); at += 32768) host.send(package(bie.substr(at, 32768)));
    host.send("Event=EndOfPage;");
    EXPECT_EQ(host.receive(4), "0002");
    host.send(package(printersim::encodeJbig(second)) + "Event=EndOfPage;");
    EXPECT_EQ(host.receive(4), "0002");
  }
  // The host's scope has ended and the simulator is stopped before its transcript and page files
  // are read.
  printer.stop();

  const std::vector<std::string> pages = printer.pages();
  ASSERT_EQ(pages.size(), 2u);
  const PbmImage back = PrinterSimulator::readPbm(pages[0]);
  EXPECT_EQ(back.width, first.width);
  EXPECT_EQ(back.height, first.height);
  EXPECT_TRUE(back.rows == first.rows);
  EXPECT_TRUE(PrinterSimulator::readPbm(pages[1]).rows == second.rows);
  // The .jbg file holds the payloads joined together, without package headers or closing
  // semicolons.
  EXPECT_EQ(readTextFile(printer.outDir() + "/page-001.jbg"), bie);
  EXPECT_TRUE(std::filesystem::exists(printer.outDir() + "/page-002.png"));
  const std::vector<std::string> commands = printer.commands();
  // The transcript shows a payload only as its byte count. The integer division counts the
  // full-size packages and leaves out a shorter last one: 70000 bytes would give 2.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "RasterObject.Data#32768= [32768 bytes];"),
            static_cast<long>(bie.size() / 32768));
  EXPECT_TRUE(contains(printer.notes(), "page 001 decoded 2479x240"));
  EXPECT_TRUE(contains(printer.notes(), "page 002 decoded 64x16"));
}

TEST(PrinterSim, RedPlaneAndUndecodableDataGetTheirFiles) {
  const std::string black = printersim::encodeJbig(noisePage(32, 8, 3));
  const std::string red = printersim::encodeJbig(noisePage(32, 8, 4));
  // The single item is spent on the first end of page; the later ones get the normal answer, 0002.
  PrinterSimulator printer("Event=EndOfPage; 2001\n");
  {
    Host host(printer.port());
    host.send(package(black) + "Event=EndOfPage;");
    EXPECT_EQ(host.receive(4), "2001");
    // The red plane sent after the 2001 answer still belongs to page 001. The page number moves on
    // after the following 0002, which makes the empty package page 002.
    host.send(package(red, true) + "Event=EndOfPage;");
    EXPECT_EQ(host.receive(4), "0002");
    host.send(package("") + "Event=EndOfPage;");
    EXPECT_EQ(host.receive(4), "0002");
  }
  printer.stop();
  // Neither the red plane nor the undecodable page is listed here, although both leave files
  // behind.
  EXPECT_EQ(printer.pages(), std::vector<std::string>{printer.outDir() + "/page-001.pbm"});
  EXPECT_TRUE(PrinterSimulator::readPbm(printer.outDir() + "/page-001-red.pbm").rows == noisePage(32, 8, 4).rows);
  EXPECT_TRUE(contains(printer.notes(), "page 001 red plane decoded 32x8"));
  EXPECT_TRUE(contains(printer.notes(), "page 002 undecodable: no data"));
  EXPECT_TRUE(std::filesystem::exists(printer.outDir() + "/page-002.jbg"));
}

struct ScriptCase {
  const char* name;
  std::string script;
  std::string sent;      // what the host sends, all at once
  std::string expected;  // every byte the printer answers
  bool closed;           // the printer then closes the connection
  std::string note;      // a note the transcript must hold ("" for none)
};

class ScriptItems : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptItems, AnswerAsDocumented) {
  const ScriptCase& c = GetParam();
  PrinterSimulator printer(c.script);
  Host host(printer.port());
  host.send(c.sent);
  // Exactly the expected number of bytes is read. In the cases that end with a closed connection,
  // closedByPrinter() then also proves that nothing follows them.
  EXPECT_EQ(host.receive(c.expected.size()), c.expected);
  if (c.closed) {
    EXPECT_TRUE(host.closedByPrinter());
  } else {
    // The simulator waits for this connection to end, so the host has to hang up before
    // waitExit(). There is no stop() here: the program must finish by itself with code 0.
    host.close();
  }
  ASSERT_TRUE(printer.waitExit(10));
  EXPECT_TRUE(printer.exitResult().exited);
  EXPECT_EQ(printer.exitResult().exitCode, 0);
  if (!c.note.empty()) {
    EXPECT_TRUE(contains(printer.notes(), c.note)) << printer.transcript();
  }
}

// Unscripted, Status? answers 0003 without a lock and 0002 with one. In "Split" the stream reads
// 00, then 0002 for the lock, then 03, hence 00000203. "LateNormal" still delivers 0003 after the
// lock was granted, so a late normal answer is settled when the query arrives, not when it is
// sent. In "Text" the third query finds the list used up and gets the normal answer.
const ScriptCase kScriptCases[] = {
    {"Text", "Status? 3019,0004;", "Status?Status?Status?", "30190004;0003", false, ""},
    {"Ok", "LockPrinter? ok", "LockPrinter?Status?", "00020002", false, ""},
    {"None", "Status? none", "Status?CancelJob?", "0004", false, "no reply to Status? (script)"},
    // A late reply comes after the answer to a later query.
    {"Late", "Status? late:400:0003", "Status?LockPrinter?", "00020003", false,
     "late reply to Status? after 400 ms"},
    {"LateNormal", "Status? late:300:ok", "Status?LockPrinter?", "00020003", false, ""},
    // The second half of a split reply comes after the answer to a later query.
    {"Split", "Status? split:0003", "Status?LockPrinter?", "00000203", false,
     "reply written in two pieces 300 ms apart"},
    {"Garbage", "Status? garbage", "Status?", "NO-DIGITS-HERE!!", false, ""},
    {"Long", "Status? long", "Status?", "0002" + std::string(508, '.'), false, ""},
    {"Drop", "UnlockPrinter? drop", "LockPrinter?UnlockPrinter?Status?", "0002", true,
     "connection dropped instead of answering UnlockPrinter? (script)"},
    {"DropAfterBytes", "drop-after-bytes 5", "LockPrinter?RasterObject.Data#10=0123456789;Status?", "0002", true,
     "malformed: package RasterObject.Data#10= cut off after 5 of 10 bytes"},
    {"NothingForOtherCommands", "", "Event=StartOfJob;Copies=1;Event=EndOfJob;Status?", "0003", false, ""},
    {"MalformedCommand", "", std::string("Copies=1;\x01") + "bad;Status?", "0003", false,
     "malformed: command with unprintable bytes: \\x01bad;"},
};

// GoogleTest builds the test names from these, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Each, ScriptItems, ::testing::ValuesIn(kScriptCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrinterSim, PrinterStateLastsAcrossConnections) {
  SimulatorOptions options;
  // The four items are used up across connections: one in the first, two in the second, and 3019
  // by the first lock query of the third. An "ok" is spent even when the normal answer is the busy
  // 1001.
  options.script = "LockPrinter? ok,ok,ok,3019\nppm 1\n";  // a page takes a minute
  options.connections = 3;
  PrinterSimulator printer(options);
  const std::string page = package(printersim::encodeJbig(noisePage(16, 4, 5)));
  {
    Host host(printer.port());
    host.send("LockPrinter?Status?" + page + "Event=EndOfPage;");
    EXPECT_EQ(host.receive(12), "000200020002");
    host.send("UnlockPrinter?");
    EXPECT_EQ(host.receive(4), "1001");  // still printing; the job leaves without unlocking
  }
  {
    Host host(printer.port());
    host.send("Status?LockPrinter?");  // the lock went with its connection; the page still prints
    EXPECT_EQ(host.receive(8), "00031001");
    // The cancel drops the page still printing, so the lock that was just refused with 1001 is now
    // granted. The answers in order are 0004, 0002, 0002 (locked), 0003 and 0003 (unlocked).
    host.send("CancelJob?LockPrinter?Status?UnlockPrinter?Status?");
    EXPECT_EQ(host.receive(20), "00040002000200030003");
  }
  {
    Host host(printer.port());
    host.send("LockPrinter?LockPrinter?");  // the script counts over the whole run
    EXPECT_EQ(host.receive(8), "30190002");
  }
  ASSERT_TRUE(printer.waitExit(10));
  const std::vector<std::string> notes = printer.notes();
  EXPECT_TRUE(contains(notes, "connection 3 closed"));
  EXPECT_EQ(notes.back(), "printer stopped");
  // The copy of the stream: every byte of the three connections, in order.
  EXPECT_EQ(readTextFile(printer.outDir() + "/stream.bin"),
            "LockPrinter?Status?" + page + "Event=EndOfPage;UnlockPrinter?" + "Status?LockPrinter?" +
                "CancelJob?LockPrinter?Status?UnlockPrinter?Status?" + "LockPrinter?LockPrinter?");
}

TEST(PrinterSim, ACancellingAnswerDropsThePagesStillPrinting) {
  PrinterSimulator printer("ppm 1\nEvent=EndOfPage; ok,0004\n");
  Host host(printer.port());
  const std::string page = package(printersim::encodeJbig(noisePage(16, 4, 6)));
  host.send("LockPrinter?" + page + "Event=EndOfPage;UnlockPrinter?");
  EXPECT_EQ(host.receive(12), "000200021001");
  // The second end of page is answered 0004. Status? then gives 0003, so no lock is held, and
  // after a new lock UnlockPrinter? gives 0003 instead of 1001, so the first page is no longer
  // printing either.
  host.send(page + "Event=EndOfPage;Status?LockPrinter?UnlockPrinter?");
  EXPECT_EQ(host.receive(16), "0004000300020003");
}

TEST(PrinterSim, TerminationEndsItCleanly) {
  SimulatorOptions options;
  // With 0 the simulator still serves a connection, but here it is stop() that ends the run.
  options.connections = 0;
  PrinterSimulator printer(options);
  Host host(printer.port());
  host.send("Status?");
  EXPECT_EQ(host.receive(4), "0003");
  // The host is still connected at this point, so the closing note in the transcript comes from
  // the simulator shutting down, not from the host hanging up.
  printer.stop();
  EXPECT_TRUE(printer.exitResult().exited);
  EXPECT_EQ(printer.exitResult().exitCode, 0);
  EXPECT_EQ(printer.transcriptLines(),
            (std::vector<std::string>{"# connection 1 opened", "> Status?", "< 0003", "# connection 1 closed",
                                      "# printer stopped"}));
}

TEST(PrinterSim, RefusesABadScript) {
  // The delay of a late item must be a number. The refusal reaches the test as an exception from
  // the constructor, so no Host is ever needed.
  EXPECT_THROW(PrinterSimulator("Status? late:soon:0002\n"), std::runtime_error);
}

}  // namespace
