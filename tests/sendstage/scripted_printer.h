// A printer link that plays the printer from a script, inside the test's own
// process, so that the printer commands run without CUPS, a backend or a
// simulator around them.
//
// The script gives, per query, the replies in the order the printer gives
// them ("none": it does not answer that query); once they are used up the
// printer answers as a healthy one does (LockPrinter? 0002, Status? 0003,
// UnlockPrinter? 0003, CancelJob? 0004, Event=EndOfPage; 0002).
//
// Everything the commands do goes into the transcript, in order:
//   "> <command>"     a command sent
//   "< <reply>"       the reply read; "< none" when the query stays unanswered
//   "report <code>"   a status code reported (Response_status)
//   "clear"           the printer-state reasons cleared (ClearStatus)
//   "data <n>"        n raster bytes written (the bytes go to data)
//   "pause <ms>"      a pause
//   "debug <text>"    a diagnostic line (the sendstage tag left out), and
//   every other line for CUPS as it is; line ends are left out.
//
// Time is the link's own: it moves only by the pauses and by the waits of
// unanswered queries (first time-out and every further read), so the bounds
// of the polls are reached without waiting for them.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cancellation.h"
#include "install_paths.h"
#include "printer_link.h"

namespace protocol_test {

using Script = std::map<std::string, std::vector<std::string>>;

class ScriptedPrinter : public PrinterLink {
 public:
  explicit ScriptedPrinter(Script script = {}, int deviceType = 1)
      : PrinterLink(deviceType), script_(std::move(script)) {}

  int printf_msg(const char* text) override {
    cancellationPoint();
    lastCommand_ = text;
    transcript.push_back(std::string("> ") + text);
    return 0;
  }

  bool writeData(const char* bytes, std::size_t length) override {
    if (failDataAfter >= 0 && data.size() + length > static_cast<std::size_t>(failDataAfter)) return false;
    data.append(bytes, length);
    transcript.push_back("data " + std::to_string(length));
    return true;
  }

  Reply read_reply(const ReplyRule& rule) override {
    cancellationPoint();
    const std::string text = nextReply();
    if (text == "none") {
      transcript.push_back("< none");
      elapsed_ += std::chrono::milliseconds(static_cast<long long>(
          (rule.firstTimeout + rule.furtherAttempts * FURTHER_READ_TIMEOUT) * 1000));
      return Reply();
    }
    transcript.push_back("< " + text);
    return answeredWith(text);
  }

  void report(int code) override { transcript.push_back("report " + std::to_string(code)); }
  void clearStatus() override { transcript.push_back("clear"); }

  void log(const std::string& line) override {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const std::string tag = SENDSTAGE_TAG;
    if (text.compare(0, tag.size(), tag) == 0) text = "debug " + text.substr(tag.size());
    transcript.push_back(text);
  }

  void pause(std::chrono::milliseconds duration) override {
    cancellationPoint();
    transcript.push_back("pause " + std::to_string(duration.count()));
    elapsed_ += duration;
  }

  void cancellationPoint() override {
    if (stopWhen && stopWhen(*this)) throw JobStopped{StopCause::Cancelled};
  }

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point() + elapsed_; }

  // How many transcript entries begin with prefix.
  long count(const std::string& prefix) const {
    return std::count_if(transcript.begin(), transcript.end(),
                         [&prefix](const std::string& entry) { return entry.compare(0, prefix.size(), prefix) == 0; });
  }

  // The transcript without the drain status lines that follow every query.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const std::string& entry : transcript) {
      if (entry.find(" drain status=") == std::string::npos) out.push_back(entry);
    }
    return out;
  }

  std::vector<std::string> transcript;
  std::string data;
  // The job is to stop at the first cancellation point where this says so.
  std::function<bool(const ScriptedPrinter&)> stopWhen;
  // The output takes no more than this many raster bytes in all; -1: no limit.
  long long failDataAfter = -1;

 private:
  std::string nextReply() {
    std::vector<std::string>& replies = script_[lastCommand_];
    if (!replies.empty()) {
      const std::string reply = replies.front();
      replies.erase(replies.begin());
      return reply;
    }
    static const std::map<std::string, std::string> healthy = {
        {"LockPrinter?", "0002"},  {"Status?", "0003"},          {"UnlockPrinter?", "0003"},
        {"CancelJob?", "0004"},    {"Event=EndOfPage;", "0002"},
    };
    const auto answer = healthy.find(lastCommand_);
    return answer != healthy.end() ? answer->second : "none";
  }

  Script script_;
  std::string lastCommand_;
  std::chrono::milliseconds elapsed_{0};
};

// n times the given entries, one run after another.
inline std::vector<std::string> repeated(int n, const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), entries.begin(), entries.end());
  return out;
}

// The entries of the given runs, one after another.
inline std::vector<std::string> joined(const std::vector<std::vector<std::string>>& runs) {
  std::vector<std::string> out;
  for (const std::vector<std::string>& run : runs) out.insert(out.end(), run.begin(), run.end());
  return out;
}

// n copies of reply: a printer that gives it for longer than any poll asks.
inline std::vector<std::string> forever(const std::string& reply, int n = 500) {
  return std::vector<std::string>(static_cast<std::size_t>(n), reply);
}

}  // namespace protocol_test
