// The printer commands in-process, against a scripted printer: per command a
// table of the printer's replies, the commands, reports, pauses and lines
// that follow, and the command's result. The main loop's use of the results
// (the job's flags) has a table of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "job_commands.h"
#include "job_flags.h"
#include "page_header.h"
#include "protocol_support.h"
#include "raster_transfer.h"
#include "scripted_printer.h"

using namespace protocol_test;

namespace {

using Events = std::vector<std::string>;
using std::chrono::milliseconds;
using std::chrono::seconds;

// One query and its reply; an answered reply's code is reported.
Events asked(const std::string& query, const std::string& reply) {
  // "none" is the script's word for silence: no code exists then, so no report follows. Otherwise
  // the code is reported as a number without leading zeros, so that "0002" gives "report 2".
  if (reply == "none") return {"> " + query, "< none"};
  return {"> " + query, "< " + reply, "report " + std::to_string(reply_code(reply.c_str()))};
}

// The names let EXPECT_STREQ print a readable word when a row fails, where the bare enum value
// would say little.
const char* newsName(ConnectionNews news) {
  switch (news) {
    case ConnectionNews::Nothing: return "nothing";
    case ConnectionNews::Answered: return "answered";
    case ConnectionNews::Unanswered: return "unanswered";
  }
  return "?";
}

// ---- The lock loop ----

Events lockAsked(const std::string& reply) { return asked("LockPrinter?", reply); }
// The ordinary retry: two seconds pass before the next lock query. An unanswered query is followed
// by the same two entries until the sixth, which ends the loop.
const Events LOCK_FAILED = {"debug LockPrinter FAILED!", "pause 2000"};
const Events LOCKED = {"debug LockPrinter OK!", "clear"};
// A refusal costs its own three seconds and then the ordinary retry pause, five seconds in all.
// Built from LOCK_FAILED, so it must stay below it: objects at namespace scope in one file are
// initialised in the order of their definitions.
const Events REFUSED = joined({{"pause 3000"}, LOCK_FAILED});

// The replies go to successive lock queries in order. The device type matters because type 2 adds
// a 30 ms pause after each query, before the reply is acted on.
struct LockCase {
  const char* name;
  std::vector<std::string> replies;
  int deviceType;
  LockOutcome outcome;
  Events events;
};

TEST(CheckLockPrinter, RepliesAndOutcomes) {
  // Refusals and silences have separate ends, both at the sixth. The sixth refusal still takes its
  // three-second pause but not the retry pause; the sixth silence takes none and reports 8.
  // Answers in between do not reset the count of silences: none, 1002, none, none, 3019, none,
  // none, none holds six and gives up, whereas the status poll and the unlock below start counting
  // again after an error.
  const LockCase cases[] = {
      {"jam, then locked; the jam's reason is cleared", {"3019", "0002"}, 1, LockOutcome::Locked,
       joined({lockAsked("3019"), LOCK_FAILED, lockAsked("0002"), LOCKED})},
      {"lift the finger counts as locked", {"6244"}, 1, LockOutcome::Locked, joined({lockAsked("6244"), LOCKED})},
      {"not locked and busy are asked again", {"1002", "1001", "0002"}, 1, LockOutcome::Locked,
       joined({lockAsked("1002"), LOCK_FAILED, lockAsked("1001"), LOCK_FAILED, lockAsked("0002"), LOCKED})},
      {"five refusals, then locked", {"6018", "6021", "6033", "6035", "6245", "0002"}, 1, LockOutcome::Locked,
       joined({lockAsked("6018"), REFUSED, lockAsked("6021"), REFUSED, lockAsked("6033"), REFUSED, lockAsked("6035"),
               REFUSED, lockAsked("6245"), REFUSED, lockAsked("0002"), LOCKED})},
      {"the sixth refusal gives up after its pause", forever("6018", 6), 1, LockOutcome::FingerprintRefused,
       joined({repeated(5, joined({lockAsked("6018"), REFUSED})), lockAsked("6018"),
               {"pause 3000", "debug LockPrinter fingerprint refused 6 times;"}})},
      {"six unanswered queries, answered ones between, give up with code 8",
       {"none", "1002", "none", "none", "3019", "none", "none", "none"}, 1, LockOutcome::Unanswered,
       joined({lockAsked("none"), LOCK_FAILED, lockAsked("1002"), LOCK_FAILED,
               repeated(2, joined({lockAsked("none"), LOCK_FAILED})), lockAsked("3019"), LOCK_FAILED,
               repeated(2, joined({lockAsked("none"), LOCK_FAILED})), lockAsked("none"), {"report 8"}})},
      {"network: a pause after every query", {"1001", "0002"}, 2, LockOutcome::Locked,
       joined({lockAsked("1001"), {"pause 30"}, LOCK_FAILED, lockAsked("0002"), {"pause 30"}, LOCKED})},
  };
  for (const LockCase& c : cases) {
    // A new printer for every row, so that no reply or event is carried over from the row before.
    ScriptedPrinter printer({{"LockPrinter?", c.replies}}, c.deviceType);
    EXPECT_EQ(CheckLockPrinter(printer), c.outcome) << c.name;
    EXPECT_EQ(printer.events(), c.events) << c.name;
  }
}

// ---- The status poll after a cancellation by the printer ----

Events statusAsked(const std::string& reply) { return asked("Status?", reply); }
// Shared by the poll, unlock and cancel tables. With "none" the events end in a report of 4, the
// same code that a confirmed cancellation brings.
Events cancelAsked(const std::string& reply) {
  Events events = asked("CancelJob?", reply);
  if (reply == "none") events.push_back("report 4");  // an unanswered cancel query counts as confirmed
  return events;
}
const Events NO_COMMUNICATION = {"debug CheckStatus,a=6,break can not communicate;"};
const Events ONE_SECOND = {"pause 1000"};

// The script maps a query to its replies. Where a row scripts none, or its list has run out, the
// expected events show the printer's standard answers: "0003" to a status or unlock query, "0004"
// to a cancel query.
struct PollCase {
  const char* name;
  Script script;
  int deviceType;
  // A row may set its own limit: with seconds(3), three rounds of one query and a one-second pause
  // use it up, and no fourth query is sent.
  milliseconds limit;
  Events events;
  bool locked;
  bool cancelConfirmed;
  // What the status queries told last. A cancel query that is answered brings no news of its own,
  // so four silences followed by a confirmed cancellation still give Unanswered; a later answered
  // status query turns it into Answered.
  ConnectionNews connection;
};

TEST(CheckStatus, RepliesAndOutcomes) {
  // Two counts steer the poll. The fourth silence in a row leads to a cancel query at once,
  // without a pause, and a refused cancellation does not reset that count: the fifth silence asks
  // to cancel again. An error such as 3019 does reset it, so 3 + 3 silences around one stay below
  // four. Separately, the third refused cancel query ends the poll.
  const PollCase cases[] = {
      {"ready ends the poll", {}, 1, PRINTER_WAIT_LIMIT, joined({statusAsked("0003"), {"clear"}}), false, false,
       ConnectionNews::Answered},
      {"locked ends the poll and is noted", {{"Status?", {"0002"}}}, 1, PRINTER_WAIT_LIMIT,
       joined({statusAsked("0002"), {"clear"}}), true, false, ConnectionNews::Answered},
      {"memory full is waited out, then the cancellation confirmed",
       {{"Status?", {"3038", "3038", "0004"}}}, 1, PRINTER_WAIT_LIMIT,
       joined({statusAsked("3038"), ONE_SECOND, statusAsked("3038"), ONE_SECOND, statusAsked("0004"),
               cancelAsked("0004"), {"clear"}}),
       false, true, ConnectionNews::Answered},
      {"network: a pause after every status and cancel query", {{"Status?", {"0004"}}}, 2, PRINTER_WAIT_LIMIT,
       joined({statusAsked("0004"), {"pause 30"}, cancelAsked("0004"), {"pause 30", "clear"}}), false, true,
       ConnectionNews::Answered},
      {"four unanswered queries, then the cancel query", {{"Status?", forever("none", 4)}}, 1, PRINTER_WAIT_LIMIT,
       joined({repeated(4, statusAsked("none")), NO_COMMUNICATION, cancelAsked("0004"), {"clear"}}), false, true,
       ConnectionNews::Unanswered},
      {"an unanswered cancel query counts as confirmed",
       {{"Status?", forever("none", 4)}, {"CancelJob?", {"none"}}}, 1, PRINTER_WAIT_LIMIT,
       joined({repeated(4, statusAsked("none")), NO_COMMUNICATION, cancelAsked("none"), {"clear"}}), false, true,
       ConnectionNews::Unanswered},
      {"after four unanswered queries, every further one asks to cancel",
       {{"Status?", {"none", "none", "none", "none", "none", "0003"}}, {"CancelJob?", {"0003", "0003"}}}, 1,
       PRINTER_WAIT_LIMIT,
       joined({repeated(4, statusAsked("none")), NO_COMMUNICATION, cancelAsked("0003"), statusAsked("none"),
               NO_COMMUNICATION, cancelAsked("0003"), statusAsked("0003"), {"clear"}}),
       false, false, ConnectionNews::Answered},
      {"an error resets the count of unanswered queries",
       {{"Status?", {"none", "none", "none", "3019", "none", "none", "none", "0003"}}}, 1, PRINTER_WAIT_LIMIT,
       joined({repeated(3, statusAsked("none")), statusAsked("3019"), ONE_SECOND, repeated(3, statusAsked("none")),
               statusAsked("0003"), {"clear"}}),
       false, false, ConnectionNews::Answered},
      {"three refused cancel queries end the poll", {{"Status?", forever("0004")}, {"CancelJob?", forever("1002")}}, 1,
       PRINTER_WAIT_LIMIT,
       joined({repeated(3, joined({statusAsked("0004"), cancelAsked("1002")})),
               {"debug CheckStatus: the printer refused to cancel the job 3 times, polling ends;"}}),
       false, false, ConnectionNews::Answered},
      {"an error that lasts ends the poll at its time limit", {{"Status?", forever("3019")}}, 1, seconds(3),
       joined({repeated(3, joined({statusAsked("3019"), ONE_SECOND})),
               {"debug CheckStatus: no end after 3 s, polling ends;"}}),
       false, false, ConnectionNews::Answered},
  };
  for (const PollCase& c : cases) {
    ScriptedPrinter printer(c.script, c.deviceType);
    // The limit is passed on from the row, so the rows that expect an ordinary end use
    // PRINTER_WAIT_LIMIT and just the last one runs into a short limit.
    const PollEnd end = CheckStatus(printer, c.limit);
    EXPECT_EQ(printer.events(), c.events) << c.name;
    EXPECT_EQ(end.locked, c.locked) << c.name;
    EXPECT_EQ(end.news.cancelConfirmed, c.cancelConfirmed) << c.name;
    EXPECT_STREQ(newsName(end.news.connection), newsName(c.connection)) << c.name;
  }
}

// ---- The unlock at the end of the job ----

Events unlockAsked(const std::string& reply) { return asked("UnlockPrinter?", reply); }
const Events UNLOCKED = {"debug Unlocked!,a=3;", "clear"};
// The text holds the number 12, so this constant fits rows with twelve copies only. The table
// places the threshold above nine, where no such pause is made, and at twelve or below.
const Events MANY_COPIES_PAUSE = {"debug UnlockPrinter copies=12,sleep 5s;", "pause 5000"};

// locked, copies, cancelled and limit go into the call; released, cancelConfirmed and connection
// are expected back.
struct UnlockCase {
  const char* name;
  Script script;
  bool locked;
  int copies;
  bool cancelled;
  milliseconds limit;
  Events events;  // the ERROR line of a give-up only by its beginning
  // True also where no unlock took place, as after "1002", a confirmed cancellation or a job
  // cancelled before. It is false in the three rows that give up with an ERROR line.
  bool released;
  bool cancelConfirmed;
  // An answered unlock query brings no news, unlike an answered status query. After three
  // silences, an error, three more silences and "0003", the result is therefore still Unanswered.
  ConnectionNews connection;
};

TEST(CheckUnlockPrinter, RepliesAndOutcomes) {
  // The pause for many copies comes before the reply is acted on, the one-second pause after it:
  // replies 1001, 3019 and 0003 with twelve copies take 3 x 5000 + 2 x 1000 = 17000 ms. Silence
  // and unexpected answers are counted apart: the fourth silence in a row leads to a cancel query,
  // the fifth unexpected answer gives up without another pause. A job that was never locked sends
  // one cancel query even after a successful unlock.
  const UnlockCase cases[] = {
      {"unlocked at once", {}, true, 1, false, PRINTER_WAIT_LIMIT, joined({unlockAsked("0003"), UNLOCKED}), true,
       false, ConnectionNews::Nothing},
      {"twelve copies: a pause after every query, the last one too",
       {{"UnlockPrinter?", {"1001", "3019", "0003"}}}, true, 12, false, PRINTER_WAIT_LIMIT,
       joined({unlockAsked("1001"), MANY_COPIES_PAUSE, ONE_SECOND, unlockAsked("3019"), MANY_COPIES_PAUSE, ONE_SECOND,
               unlockAsked("0003"), MANY_COPIES_PAUSE, UNLOCKED}),
       true, false, ConnectionNews::Nothing},
      {"nine copies: no such pause", {{"UnlockPrinter?", {"1001"}}}, true, 9, false, PRINTER_WAIT_LIMIT,
       joined({unlockAsked("1001"), ONE_SECOND, unlockAsked("0003"), UNLOCKED}), true, false,
       ConnectionNews::Nothing},
      {"never locked: once unlocked, one cancel query drops the job", {}, false, 1, false, PRINTER_WAIT_LIMIT,
       joined({unlockAsked("0003"), UNLOCKED, cancelAsked("0004")}), true, true, ConnectionNews::Nothing},
      {"not locked: nothing to unlock", {{"UnlockPrinter?", forever("1002")}}, true, 1, false, PRINTER_WAIT_LIMIT,
       joined({unlockAsked("1002"), {"debug Not locked, nothing to unlock;", "clear"}}), true, false,
       ConnectionNews::Nothing},
      {"four unanswered queries, then the cancel query", {{"UnlockPrinter?", forever("none", 4)}}, true, 1, false,
       PRINTER_WAIT_LIMIT, joined({repeated(4, unlockAsked("none")), cancelAsked("0004")}), true, true,
       ConnectionNews::Unanswered},
      {"an error resets the count of unanswered queries",
       {{"UnlockPrinter?", {"none", "none", "none", "3019", "none", "none", "none", "0003"}}}, true, 1, false,
       PRINTER_WAIT_LIMIT,
       joined({repeated(3, unlockAsked("none")), unlockAsked("3019"), ONE_SECOND, repeated(3, unlockAsked("none")),
               unlockAsked("0003"), UNLOCKED}),
       true, false, ConnectionNews::Unanswered},
      {"cancelled at the printer: the cancel query", {{"UnlockPrinter?", {"0004"}}}, true, 1, false,
       PRINTER_WAIT_LIMIT, joined({unlockAsked("0004"), cancelAsked("0004")}), true, true, ConnectionNews::Nothing},
      {"a job cancelled already does not wait for a busy printer", {{"UnlockPrinter?", {"1001"}}}, true, 1, true,
       PRINTER_WAIT_LIMIT, joined({unlockAsked("1001"), ONE_SECOND}), true, false, ConnectionNews::Nothing},
      {"busy until the time limit gives up", {{"UnlockPrinter?", forever("1001")}}, true, 1, false, seconds(3),
       joined({repeated(3, joined({unlockAsked("1001"), ONE_SECOND})),
               {"ERROR: The printer did not finish the job in the time allowed; its last answer to "
                "\"UnlockPrinter?\" was \"1001\""}}),
       false, false, ConnectionNews::Nothing},
      {"five unexpected answers give up", {{"UnlockPrinter?", forever("7777")}}, true, 1, false, PRINTER_WAIT_LIMIT,
       joined({repeated(4, joined({unlockAsked("7777"), ONE_SECOND})), unlockAsked("7777"),
               {"ERROR: The printer answered the unlock 5 times with what it should not; its last answer to "
                "\"UnlockPrinter?\" was \"7777\""}}),
       false, false, ConnectionNews::Nothing},
      {"three refused cancel queries give up",
       {{"UnlockPrinter?", forever("0004")}, {"CancelJob?", forever("1002")}}, true, 1, false, PRINTER_WAIT_LIMIT,
       joined({repeated(3, joined({unlockAsked("0004"), cancelAsked("1002")})),
               {"ERROR: The printer refused 3 times to cancel the job; its last answer to \"UnlockPrinter?\" was "
                "\"0004\""}}),
       false, false, ConnectionNews::Nothing},
  };
  for (const UnlockCase& c : cases) {
    ScriptedPrinter printer(c.script);
    const UnlockEnd end = CheckUnlockPrinter(printer, c.locked, c.copies, c.cancelled, c.limit);
    Events events = printer.events();
    // The ERROR line goes on with a guess at the cause, which the table leaves out. The check
    // demands that this part is there; the cut then leaves the beginning for the comparison. Were
    // the part absent, find() would give npos and substr() would keep the whole line.
    if (!events.empty() && events.back().rfind("ERROR:", 0) == 0) {
      EXPECT_NE(events.back().find(", most likely "), std::string::npos) << c.name;
      events.back() = events.back().substr(0, events.back().find(", most likely "));
    }
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_EQ(end.released, c.released) << c.name;
    EXPECT_EQ(end.news.cancelConfirmed, c.cancelConfirmed) << c.name;
    EXPECT_STREQ(newsName(end.news.connection), newsName(c.connection)) << c.name;
  }
}

// ---- The cancel query ----

TEST(CancelJobOK, RepliesAndOutcomes) {
  struct Case {
    const char* reply;
    bool confirmed;
    ConnectionNews connection;
  };
  // "0004" confirms with or without a trailing semicolon, and other codes do not. Silence confirms
  // too, but it is the one reply here that also brings news of the connection.
  for (const Case& c : {Case{"0004", true, ConnectionNews::Nothing}, Case{"0004;", true, ConnectionNews::Nothing},
                        Case{"0003", false, ConnectionNews::Nothing}, Case{"1002", false, ConnectionNews::Nothing},
                        Case{"none", true, ConnectionNews::Unanswered}}) {
    ScriptedPrinter printer(Script{{"CancelJob?", {c.reply}}});
    const FlagNews news = CancelJobOK(printer);
    EXPECT_EQ(printer.events(), cancelAsked(c.reply)) << c.reply;
    EXPECT_EQ(news.cancelConfirmed, c.confirmed) << c.reply;
    EXPECT_STREQ(newsName(news.connection), newsName(c.connection)) << c.reply;
  }
}

// ---- The end of page ----

TEST(CheckEndOfPage, RepliesAndOutcomes) {
  // One end of page is one exchange: silence gives NoAnswer straight away, and asking again is
  // left to the caller.
  struct Case {
    const char* reply;
    int deviceType;
    PageAnswer answer;
    Events events;
    bool cancelConfirmed;
    ConnectionNews connection;
  };
  const Events endOfPage = {"> Event=EndOfPage;"};
  // 2001 and 2002 both ask for the plane again and log the same line. Error codes are not sorted
  // out here: 3030 is accepted just like 0002. After "0004" a cancel query follows within the same
  // call, and its answer decides cancelConfirmed, while the connection stays Answered from the end
  // of page itself.
  const Case cases[] = {
      {"2001", 1, PageAnswer::PlaneRequest,
       {"> Event=EndOfPage;", "< 2001", "report 2001", "debug EndofPage--Red data needs to be resent;"}, false,
       ConnectionNews::Answered},
      {"2002", 1, PageAnswer::PlaneRequest,
       {"> Event=EndOfPage;", "< 2002", "report 2002", "debug EndofPage--Red data needs to be resent;"}, false,
       ConnectionNews::Answered},
      {"0002", 1, PageAnswer::Accepted, {"> Event=EndOfPage;", "< 0002", "report 2"}, false, ConnectionNews::Answered},
      {"3030", 2, PageAnswer::Accepted, {"> Event=EndOfPage;", "< 3030", "report 3030", "pause 30"}, false,
       ConnectionNews::Answered},
      {"0004", 1, PageAnswer::Cancelled,
       joined({{"> Event=EndOfPage;", "< 0004", "report 4", "debug EndOfPage--CancelJob for received CancelJob;"},
               cancelAsked("0004")}),
       true, ConnectionNews::Answered},
      {"none", 1, PageAnswer::NoAnswer,
       {"> Event=EndOfPage;", "< none", "debug send EndOfPage can not receive data and send 3 [_] times:1;"}, false,
       ConnectionNews::Unanswered},
  };
  for (const Case& c : cases) {
    ScriptedPrinter printer(Script{{"Event=EndOfPage;", {c.reply}}}, c.deviceType);
    const PageEnd end = CheckEndOfPage(printer);
    EXPECT_EQ(end.answer, c.answer) << c.reply;
    EXPECT_EQ(printer.events(), c.events) << c.reply;
    EXPECT_EQ(end.news.cancelConfirmed, c.cancelConfirmed) << c.reply;
    EXPECT_STREQ(newsName(end.news.connection), newsName(c.connection)) << c.reply;
  }
}

// ---- What the main loop makes of the outcomes: the job's flags ----

TEST(JobFlags, EndOfPageAnswers) {
  // The resend flag has a before and an after because some answers must leave it alone: a plane
  // request sets it, acceptance clears it, and silence or a cancellation keeps what was there.
  struct Case {
    PageAnswer answer;
    FlagNews news;
    int resendBefore, resendAfter;
    int cancelAfter, communicationAfter;
  };
  const FlagNews answered{false, ConnectionNews::Answered};
  const FlagNews unanswered{false, ConnectionNews::Unanswered};
  const FlagNews cancelled{true, ConnectionNews::Answered};
  // Silence is tried with the flag at 1 and at 0, which tells "kept" from "set" and "cleared". The
  // last row shows that the answer Cancelled alone does not set Flag_CancelJob; cancelConfirmed
  // has to be true as well.
  const Case cases[] = {
      {PageAnswer::PlaneRequest, answered, 0, 1, 0, 0}, {PageAnswer::Accepted, answered, 1, 0, 0, 0},
      {PageAnswer::NoAnswer, unanswered, 1, 1, 0, 1},   {PageAnswer::NoAnswer, unanswered, 0, 0, 0, 1},
      {PageAnswer::Cancelled, cancelled, 1, 1, 1, 0},   {PageAnswer::Cancelled, answered, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SendJob job;
    job.Flag_ResendJob = c.resendBefore;
    // Starts at 1 so that an answered exchange has something to clear; from 0, a noteOutcome that
    // ignored the news would pass these rows.
    job.Flag_communication = 1;
    noteOutcome(job, PageEnd{c.answer, c.news});
    EXPECT_EQ(job.Flag_ResendJob, c.resendAfter);
    EXPECT_EQ(job.Flag_CancelJob, c.cancelAfter);
    EXPECT_EQ(job.Flag_communication, c.communicationAfter);
  }
}

TEST(JobFlags, TheLatestExchangeThatTellsDecidesTheCommunicationFlag) {
  struct Case {
    std::vector<ConnectionNews> news;
    int before, after;
  };
  using N = ConnectionNews;
  // The last entry other than Nothing wins: Unanswered then Nothing turns 0 into 1, Unanswered
  // then Answered turns 1 into 0. With no entry, or Nothing alone, the flag keeps its value.
  const Case cases[] = {
      {{}, 1, 1},
      {{N::Nothing}, 0, 0},
      {{N::Unanswered, N::Nothing}, 0, 1},
      {{N::Unanswered, N::Answered}, 1, 0},
      {{N::Answered, N::Unanswered, N::Nothing}, 0, 1},
  };
  for (const Case& c : cases) {
    // The starting value must itself mean no news, or the row without entries would not keep its
    // 1.
    FlagNews all;
    for (ConnectionNews one : c.news) all.add(FlagNews{false, one});
    SendJob job;
    job.Flag_communication = c.before;
    noteOutcome(job, all);
    EXPECT_EQ(job.Flag_communication, c.after);
    EXPECT_EQ(job.Flag_CancelJob, 0);
  }
}

TEST(JobFlags, LockOutcomes) {
  ScratchDir dir;
  struct Case {
    // Of the three outcomes, Locked sets the lock flag and Unanswered the communication flag. A
    // refused fingerprint sets neither and is passed on as a line in the printer state file, made
    // of job id, queue and reason.
    LockOutcome outcome;
    int lock, communication;
    const char* stateLine;
  };
  for (const Case& c : {Case{LockOutcome::Locked, 1, 0, ""}, Case{LockOutcome::Unanswered, 0, 1, ""},
                        Case{LockOutcome::FingerprintRefused, 0, 0, "4711->q->Finger Print Certificate Error\n"}}) {
    SendJob job = jobIn(dir, "4711", "q");
    // The rows share one directory and job id, so a state line left by another row would spoil the
    // comparison with "".
    std::remove(job.PrinterStateFilePth.c_str());
    noteOutcome(job, c.outcome);
    EXPECT_EQ(job.Flag_Lock, c.lock);
    EXPECT_EQ(job.Flag_communication, c.communication);
    EXPECT_EQ(readText(job.PrinterStateFilePth), c.stateLine);
  }
}

// ---- The page header ----

TEST(StartPageHeader, EverySettingGoesOutWithItsStatusLine) {
  JobChoices choices;
  // These two choices are set by hand; the others keep their defaults.
  choices.PageSizeName = "A5";
  choices.resolutionChoice = 2;
  ScriptedPrinter printer;
  StartPageHeader(printer, "2", choices);
  Events expected;
  // The expected commands come from the same function that knows the settings, so this test covers
  // their order, their sending and the status line after each, not their wording. The line names
  // the setting up to its equals sign.
  for (const std::string& setting : pageHeaderCommands("2", choices)) {
    expected.push_back("> " + setting);
    expected.push_back("debug " + setting.substr(0, setting.find('=')) + " status= 0");
  }
  EXPECT_EQ(printer.transcript, expected);
  // The fixed number catches a setting that is lost from pageHeaderCommands, which the comparison
  // above would miss, as both sides would lack it.
  EXPECT_EQ(printer.count("> "), 14);
}

// ---- Packages ----

class Packages : public ::testing::Test {
 protected:
  // A plane file of size bytes that look like commands.
  std::string planeOf(std::size_t size) {
    std::string bytes(size, '\0');
    // Cycles through x, semicolon, question mark, equals sign, a zero byte and 0xff. A transfer
    // that stopped at a zero byte or took a semicolon in the data for the end of a package would
    // give other bytes than expected.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = "x;?=\0\xff"[i % 6];
    writeText(path_, bytes);
    return bytes;
  }
  ScratchDir dir_;
  // Declared after dir_, because members are initialised in that order and the path is made from
  // the directory.
  const std::string path_ = dir_.file("4711-outredelsejbg1.jbg");
};

TEST_F(Packages, FramingPausesAndLog) {
  struct Case {
    int deviceType;
    Plane plane;
    const char* header;  // "" for none
  };
  // Type 1 sends black data without pauses, type 2 red data with a 30 ms pause after each package,
  // the last included, and type 0 sends no header at all, just the bytes and the closing
  // semicolon.
  for (const Case& c : {Case{1, Plane::Black, "RasterObject.Data#"}, Case{2, Plane::Red, "RasterObject.RedData#"},
                        Case{0, Plane::Black, ""}}) {
    const std::string bytes = planeOf(70000);
    ScriptedPrinter printer({}, c.deviceType);
    EXPECT_EQ(send_jbigdata(printer, path_, c.plane, 70000), SendResult::Sent);
    const std::string head = c.header;
    // The header carries the length of the raw bytes, without header and semicolon: the last black
    // package is "RasterObject.Data#4464=", 4464 bytes and ";".
    auto package = [&](std::size_t from, std::size_t length) {
      return (head.empty() ? "" : head + std::to_string(length) + "=") + bytes.substr(from, length) + ";";
    };
    // A plain comparison keeps some 70000 binary bytes out of the message when it fails.
    EXPECT_TRUE(printer.data == package(0, 32768) + package(32768, 32768) + package(65536, 4464)) << c.header;
    Events expected = {"debug JbigDataLenth=70000", "debug PackageNum=3", "debug Last_PackageSize=4464"};
    int number = 0;
    // 70000 bytes make two full packages of 32768 and a rest of 4464.
    for (std::size_t length : {32768u, 32768u, 4464u}) {
      // The transcript counts the framed package: for black data the header takes 24 bytes, so a
      // full package is 24 + 32768 + 1 = 32793.
      expected.push_back("data " + std::to_string(package(0, length).size()));
      expected.push_back("debug Send JBIG Data,Package " + std::to_string(++number));
      if (c.deviceType == 2) expected.push_back("pause 30");
    }
    EXPECT_EQ(printer.transcript, expected) << c.header;
  }
}

// A stop between packages: the package under way is whole, no further one starts.
TEST_F(Packages, StopComesBetweenPackages) {
  // 100000 bytes would make four packages, three full ones and a rest of 1696, so a stop after the
  // second leaves some unsent.
  planeOf(100000);
  ScriptedPrinter printer;
  printer.stopWhen = [](const ScriptedPrinter& p) { return p.count("data") == 2; };
  EXPECT_THROW(send_jbigdata(printer, path_, Plane::Black, 100000), JobStopped);
  EXPECT_EQ(printer.count("data"), 2);
  // Two whole packages of 32793 bytes, 65586 together: neither is cut off, and nothing of a third
  // has gone out.
  EXPECT_EQ(printer.data.size(), 2 * (std::string("RasterObject.Data#32768=").size() + 32768 + 1));
}

TEST_F(Packages, FailuresStopThePlane) {
  planeOf(70000);
  ScriptedPrinter refusing;
  // The first package of 32793 bytes fits below this mark; the second would reach 65586 and fails.
  // The plane is then given up without trying the third.
  refusing.failDataAfter = 40000;
  EXPECT_EQ(send_jbigdata(refusing, path_, Plane::Black, 70000), SendResult::Failed);
  EXPECT_EQ(refusing.count("data"), 1);
  EXPECT_EQ(refusing.transcript.back(), "debug write !=JbigData_Read, error");

  ScriptedPrinter missing;
  // The fixture has not written this file. The size of 0 does not turn the call into an empty
  // success: it fails, and no package goes out.
  EXPECT_EQ(send_jbigdata(missing, dir_.file("4711-outredjbg1.jbg"), Plane::Red, 0), SendResult::Failed);
  EXPECT_EQ(missing.data, "");
  EXPECT_EQ(missing.count("data"), 0);
}

// ---- Stops inside the commands ----

// A stop while a command loop waits ends it at once: nothing is sent after it.
TEST(CommandStops, EveryLoopStopsAtItsNextCancellationPoint) {
  struct Case {
    const char* name;
    Script script;
    std::function<void(PrinterLink&)> run;
    const char* lastEvent;  // the last entry before the stop
  };
  // n is captured by value because the returned function outlives this call. It holds while the
  // transcript has exactly n pauses, so the stop comes in the n-th.
  const auto afterPauses = [](long n) {
    return [n](const ScriptedPrinter& p) { return p.count("pause") == n; };
  };
  // The calls are chosen so that every round makes one pause: no network device is simulated, and
  // one copy keeps the unlock loop free of its five-second pause. Otherwise the second pause could
  // fall within the first round.
  const Case cases[] = {
      {"lock loop, in its retry pause", {{"LockPrinter?", forever("1001")}},
       [](PrinterLink& link) { CheckLockPrinter(link); }, "pause 2000"},
      {"status poll, in its one-second pause", {{"Status?", forever("3019")}},
       [](PrinterLink& link) { CheckStatus(link); }, "pause 1000"},
      {"unlock loop, in its one-second pause", {{"UnlockPrinter?", forever("1001")}},
       [](PrinterLink& link) { CheckUnlockPrinter(link, true, 1, false); }, "pause 1000"},
  };
  for (const Case& c : cases) {
    ScriptedPrinter printer(c.script);
    // Stopping at the second pause lets each loop go round once undisturbed, so the stop meets a
    // loop that is already repeating.
    printer.stopWhen = afterPauses(2);
    EXPECT_THROW(c.run(printer), JobStopped) << c.name;
    // With the pause as the last entry, no query or log line followed the stop; JobStopped has
    // left the loop directly.
    EXPECT_EQ(printer.transcript.back(), c.lastEvent) << c.name;
    EXPECT_EQ(printer.count("pause"), 2) << c.name;
  }
}

}  // namespace
