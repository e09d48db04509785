// The pump between sendstage and the printer: data passed on, drains
// answered after what came before them, and one reply read after a query.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "device_pump.h"
#include "side_channel.h"

namespace {

// Records what the pump sends and hands out one prepared reply per receive(). reads also counts
// calls that find no reply, which lets a test prove that the pump did not try to read at all.
class FakePrinter : public PrinterLink {
 public:
  bool send(const char* data, std::size_t length) override {
    if (broken) return false;
    received.append(data, length);
    return true;
  }
  // An empty queue gives -1, as a failed read does. A reply longer than the buffer is cut and its
  // rest is lost, since the whole entry has already been removed.
  ssize_t receive(char* buffer, std::size_t size) override {
    ++reads;
    if (replies.empty()) return -1;
    const std::string reply = replies.front();
    replies.pop_front();
    const std::size_t n = reply.size() < size ? reply.size() : size;
    reply.copy(buffer, n);
    return static_cast<ssize_t>(n);
  }
  std::string deviceId() override { return "MFG:Vorn;MDL:KR730DN;"; }

  std::string received;
  std::deque<std::string> replies;
  int reads = 0;
  bool broken = false;
};

// sendstage's side of the three channels.
class PumpTest : public ::testing::Test {
 protected:
  // The test keeps data_[1], back_[0] and side_[1]; the pump gets the opposite ends. The two ends
  // the test reads from are non-blocking, so a missing answer fails an expectation instead of
  // hanging the test.
  void SetUp() override {
    ASSERT_EQ(pipe(data_), 0);
    ASSERT_EQ(pipe(back_), 0);
    ASSERT_EQ(socketpair(AF_LOCAL, SOCK_STREAM, 0, side_), 0);
    fcntl(back_[0], F_SETFL, O_NONBLOCK);
    fcntl(side_[1], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    for (int fd : {data_[0], data_[1], back_[0], back_[1], side_[0], side_[1]}) {
      // A value of -1 marks an end that was never opened or that the test closed itself, so no
      // descriptor is closed twice.
      if (fd >= 0) close(fd);
    }
  }
  // The :: selects the system call over this method of the same name. Test and pump share one
  // thread, so the bytes must fit into the pipe's buffer; nothing empties it during the write.
  void write(const std::string& bytes) { ASSERT_EQ(::write(data_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void request(cups_sc_command_t command) {
    SideChannelMessage m;
    m.command = command;
    const std::string bytes = encodeSideChannel(m);
    ASSERT_EQ(::write(side_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The command as sendstage sends it: its bytes, then a drain request.
  void command(DevicePump& pump, const std::string& text) {
    // The data must be in the pipe before the drain request. Only onSideChannel() is called, so
    // the pump itself has to fetch and send the waiting data before it answers.
    write(text);
    request(CUPS_SC_CMD_DRAIN_OUTPUT);
    pump.onSideChannel();
  }
  // Each call uses a new decoder and returns the first message of a single read. If two answers
  // are waiting, both may be read and the second is lost with the decoder, so check answers one at
  // a time where each matters.
  SideChannelMessage answer() {
    SideChannelDecoder decoder;
    char area[256];
    const ssize_t n = read(side_[1], area, sizeof area);
    if (n > 0) decoder.feed(area, static_cast<std::size_t>(n));
    SideChannelMessage m;
    EXPECT_TRUE(decoder.next(m));
    return m;
  }
  std::string backChannel() {
    char area[256];
    const ssize_t n = read(back_[0], area, sizeof area);
    return n > 0 ? std::string(area, static_cast<std::size_t>(n)) : std::string();
  }
  DevicePump pump(FakePrinter& printer) { return DevicePump(printer, data_[0], side_[0], back_[1]); }

  int data_[2] = {-1, -1}, back_[2] = {-1, -1}, side_[2] = {-1, -1};
};

}  // namespace

// What counts is how the data ends. "LockPrinter?" ends in a query, while "RasterObject.Data#1=?;"
// has its question mark inside package data and ends in a semicolon. Of the events listed, only
// the end of a page is answered.
TEST(AnsweredCommands, QueriesAndTheEndOfAPage) {
  struct Case {
    const char* data;
    bool answered;
  };
  const Case cases[] = {
      {"LockPrinter?", true},       {"Status?", true},   {"UnlockPrinter?", true}, {"CancelJob?", true},
      {"RasterObject.Data#3=abc;Event=EndOfPage;", true}, {"Event=StartOfJob;", false},
      {"Event=EndOfJob;", false},   {"Copies=1;", false}, {"RasterObject.Data#1=?;", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(endsWithAnsweredCommand(c.data), c.answered) << c.data;
}

TEST_F(PumpTest, AQueryIsDrainedThenItsReplyGoesIntoTheBackChannel) {
  FakePrinter printer;
  printer.replies = {"0002"};
  DevicePump p = pump(printer);
  command(p, "LockPrinter?");
  EXPECT_EQ(printer.received, "LockPrinter?");
  const SideChannelMessage drained = answer();
  EXPECT_EQ(drained.command, CUPS_SC_CMD_DRAIN_OUTPUT);
  EXPECT_EQ(drained.status, CUPS_SC_STATUS_OK);
  EXPECT_EQ(backChannel(), "0002");
  EXPECT_EQ(printer.reads, 1);
}

TEST_F(PumpTest, ACommandWithoutReplyIsNotWaitedFor) {
  FakePrinter printer;
  DevicePump p = pump(printer);
  command(p, "Event=StartOfJob;");
  command(p, "Copies=1;PageSize=A4;");
  EXPECT_EQ(answer().status, CUPS_SC_STATUS_OK);
  // Both commands were drained with no reply queued; a single attempt to read would have raised
  // this count.
  EXPECT_EQ(printer.reads, 0);
  EXPECT_EQ(printer.received, "Event=StartOfJob;Copies=1;PageSize=A4;");
}

TEST_F(PumpTest, PagesEndWithTheirEndOfPageAfterTheirPackages) {
  FakePrinter printer;
  printer.replies = {"0002", "0002"};
  DevicePump p = pump(printer);
  // Package data may hold anything, also the end-of-page text itself.
  write("RasterObject.Data#16=Event=EndOfPage;");
  command(p, "Event=EndOfPage;");
  write("RasterObject.Data#2=?;");
  command(p, "Event=EndOfPage;");
  // The 16 bytes of the first package spell the end-of-page text and the 2 bytes of the second are
  // "?;". Neither may be taken for a command, so two real page ends give a count of 2 and two
  // reads.
  EXPECT_EQ(p.pagesEnded(), 2);
  EXPECT_EQ(printer.reads, 2);
  // A drain without new data (a further read) reads nothing.
  request(CUPS_SC_CMD_DRAIN_OUTPUT);
  p.onSideChannel();
  EXPECT_EQ(printer.reads, 2);
}

TEST_F(PumpTest, OtherRequestsAreAnsweredAsABackendAnswersThem) {
  FakePrinter printer;
  DevicePump p = pump(printer);
  struct Case {
    cups_sc_command_t command;
    cups_sc_status_t status;
    std::string data;
  };
  const Case cases[] = {
      {CUPS_SC_CMD_GET_BIDI, CUPS_SC_STATUS_OK, std::string(1, CUPS_SC_BIDI_SUPPORTED)},
      {CUPS_SC_CMD_GET_CONNECTED, CUPS_SC_STATUS_OK, std::string(1, CUPS_SC_CONNECTED)},
      {CUPS_SC_CMD_GET_DEVICE_ID, CUPS_SC_STATUS_OK, "MFG:Vorn;MDL:KR730DN;"},
      {CUPS_SC_CMD_SNMP_GET, CUPS_SC_STATUS_NOT_IMPLEMENTED, ""},
  };
  // Each answer is fetched before the next request goes out, so answer() has just one message to
  // find.
  for (const Case& c : cases) {
    request(c.command);
    p.onSideChannel();
    const SideChannelMessage m = answer();
    EXPECT_EQ(m.command, c.command);
    EXPECT_EQ(m.status, c.status);
    EXPECT_EQ(m.data, c.data);
  }
}

// The data ends in a query, yet no reply is read, because the query never reached the device. The
// failure becomes visible to the sender only as the status of the drain.
TEST_F(PumpTest, AFailedDeviceDropsTheDataAndSaysSoAtTheDrain) {
  FakePrinter printer;
  printer.broken = true;
  DevicePump p = pump(printer);
  command(p, "LockPrinter?");
  EXPECT_TRUE(p.deviceFailed());
  EXPECT_EQ(answer().status, CUPS_SC_STATUS_IO_ERROR);
  EXPECT_EQ(printer.reads, 0);
}

TEST_F(PumpTest, TheEndOfTheDataAndOfTheSideChannelAreSeen) {
  FakePrinter printer;
  DevicePump p = pump(printer);
  write("Event=EndOfJob;");
  close(data_[1]);
  data_[1] = -1;
  // One call has to deliver the 15 waiting bytes and also notice the end of the data, which the
  // closed write end signals.
  p.onPrinterData();
  EXPECT_TRUE(p.printerDataEnded());
  EXPECT_EQ(p.bytesSent(), 15);
  close(side_[1]);
  side_[1] = -1;
  p.onSideChannel();
  EXPECT_TRUE(p.sideChannelEnded());
}

// Three bytes are too few for a message, so nothing comes out yet. The second feed completes the
// first message and brings the second, and both must come out in turn before next() reports false.
// The 300 data bytes do not fit a one-byte length, so the coding of longer lengths is covered too.
TEST(SideChannelCoding, MessagesSurviveBeingSplit) {
  SideChannelMessage m;
  m.command = CUPS_SC_CMD_GET_DEVICE_ID;
  m.status = CUPS_SC_STATUS_OK;
  m.data = std::string(300, 'x');
  const std::string bytes = encodeSideChannel(m) + encodeSideChannel(m);
  SideChannelDecoder decoder;
  SideChannelMessage out;
  decoder.feed(bytes.data(), 3);
  EXPECT_FALSE(decoder.next(out));
  decoder.feed(bytes.data() + 3, bytes.size() - 3);
  ASSERT_TRUE(decoder.next(out));
  EXPECT_EQ(out.data, m.data);
  ASSERT_TRUE(decoder.next(out));
  EXPECT_FALSE(decoder.next(out));
}
