// The command transport without a backend: what reaches standard output and the
// log, the status code of a reply, and replies already waiting on the back channel.
#include <gtest/gtest.h>
#include <unistd.h>

#include "job_flags.h"
#include "protocol_support.h"
#include "raster_transfer.h"
#include "send_job.h"
#include "status_report.h"
#include "transport.h"

using namespace protocol_test;

namespace {

TEST(ReplyCode, Examples) {
  // Leading white space is skipped first, then at most four characters count: "123456" gives 1234
  // and "00020002" gives 2. The number ends at the first character that is not a digit, so "00 12"
  // is 0, and text without a number is 0 too.
  const std::vector<std::pair<const char*, int>> cases = {
      {"0002", 2},    {"3019", 3019}, {"0004;", 4},   {"12;A", 12},     {"OK", 0},     {"123456", 1234},
      {"4", 4},       {"  0002;", 2}, {"\t\n0003", 3}, {"", 0},         {"   ", 0},    {"00 12", 0},
      {"-12;", -12},  {"+7", 7},      {"2001\r\n", 2001}, {"6244xyz", 6244}, {"0", 0}, {"00020002", 2},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(reply_code(text), code) << '"' << text << '"';
}

// The back and side channels of a filter: here fd 3 is a pipe the test writes the
// printer's reply into, and fd 4 stays closed, so every drain returns at once.
class BackChannel {
 public:
  BackChannel() {
    int ends[2];
    if (pipe(ends) != 0) return;
    // pipe() may itself hand out 3 and 4. Copying both ends to 10 or above first lets the low
    // numbers be closed and 3 be reassigned without losing an end.
    int readEnd = highCopy(ends[0]);
    writeEnd_ = highCopy(ends[1]);
    close(ends[0]);
    close(ends[1]);
    dup2(readEnd, 3);
    close(readEnd);
    close(4);
  }
  ~BackChannel() {
    close(3);
    close(writeEnd_);
  }
  BackChannel(const BackChannel&) = delete;
  BackChannel& operator=(const BackChannel&) = delete;
  void printerSays(const std::string& reply) const {
    // A failed ASSERT_EQ leaves just this helper; the calling test goes on. If pipe() failed,
    // writeEnd_ is still -1 and the write fails here.
    ASSERT_EQ(write(writeEnd_, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  }

 private:
  int writeEnd_ = -1;
};

// The real link of a USB job (connection kind 1 unless told otherwise).
class Transport : public ::testing::Test {
 protected:
  explicit Transport(int deviceType = 1) { job_.device_type = deviceType; }
  ScratchDir dir_;
  SendJob job_ = jobIn(dir_, "4242", "KR730DN");
};

TEST_F(Transport, CommandGoesOutByteForByteAndIsLogged) {
  CupsLink link(job_);
  CapturedFd out(1);
  CapturedFd err(2);
  link.printf_msg("Copies=%s%n;");
  link.printf_msg("LockPrinter?");
  // The percent signs come through unchanged, which shows that the command is not used as a format
  // string.
  EXPECT_EQ(out.text(), "Copies=%s%n;LockPrinter?");
  EXPECT_EQ(err.text(),
            "DEBUG:[VORN-KR730DN][sendstage] message = Copies=%s%n;\n"
            "DEBUG:[VORN-KR730DN][sendstage] message = LockPrinter?\n");
}

TEST_F(Transport, ConnectionKindZeroLogsButSendsNothing) {
  job_.device_type = 0;
  CupsLink link(job_);
  CapturedFd out(1);
  CapturedFd err(2);
  link.printf_msg("Event=StartOfJob;");
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), "DEBUG:[VORN-KR730DN][sendstage] message = Event=StartOfJob;\n");
}

TEST_F(Transport, ReplyWaitingOnTheBackChannel) {
  const std::vector<std::pair<std::string, int>> cases = {{"4", 4}, {"  0002;", 2}, {"3019\r\n", 3019}};
  for (const auto& [text, code] : cases) {
    // A new channel per case: the destructor closes descriptor 3 at the end of each round, so no
    // bytes of one reply are left for the next.
    BackChannel channel;
    channel.printerSays(text);
    CupsLink link(job_);
    CapturedFd err(2);
    Reply reply = link.read_reply(STATUS_REPLY);
    EXPECT_TRUE(reply.answered) << text;
    EXPECT_EQ(reply.code, code) << text;
    // The text stays raw, with its spaces and line ends, although the code was read past them.
    EXPECT_EQ(reply.text, text);
  }
}

TEST_F(Transport, FullReplyAreaIsTerminatedAndLoggedEscaped) {
  BackChannel channel;
  // The reply is 5 + 600 = 605 bytes long, of which 512 are kept. Its line break is logged as a
  // backslash and an n, so the log stays a single line.
  channel.printerSays("0003\n" + std::string(600, 'x'));
  CupsLink link(job_);
  CapturedFd err(2);
  Reply reply = link.read_reply(STATUS_REPLY);
  ASSERT_TRUE(reply.answered);
  EXPECT_EQ(reply.code, 3);
  EXPECT_EQ(reply.text.size(), 512u);
  const std::string log = err.text();
  EXPECT_NE(log.find("reply = 0003\\nxxx"), std::string::npos);
  EXPECT_EQ(lines(log).size(), 1u);
}

TEST_F(Transport, EndOfPageAnswerSetsOrClearsTheResendFlag) {
  struct Case {
    const char* answer;
    int before, after;
  };
  // The flag starts at the opposite of the expected value, so each case proves a change. 2001 and
  // 2002 ask for a resend; any other answer tried here, even 3030, clears the flag.
  for (const Case& c : {Case{"2001", 0, 1}, Case{"2002;", 0, 1}, Case{"0000", 1, 0}, Case{"3030", 1, 0}}) {
    BackChannel channel;
    channel.printerSays(c.answer);
    job_.Flag_ResendJob = c.before;
    // Starts at 1 so that the 0 checked below must come from noting the answered query.
    job_.Flag_communication = 1;
    CupsLink link(job_);
    CapturedFd out(1);
    CapturedFd err(2);
    noteOutcome(job_, CheckEndOfPage(link));
    EXPECT_EQ(job_.Flag_ResendJob, c.after) << c.answer;
    EXPECT_EQ(job_.Flag_communication, 0) << c.answer;
    EXPECT_EQ(out.text(), "Event=EndOfPage;");
  }
}

}  // namespace
