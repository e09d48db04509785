// Job framing: lock, start, status, end, unlock and cancel at the printer.
#include "job_commands.h"

#include <iterator>
#include <string>

#include "cups_log.h"
#include "status_codes.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds ONE_SECOND{1000};
constexpr milliseconds LOCK_RETRY_PAUSE{2000};
constexpr milliseconds FINGERPRINT_PAUSE{3000};
constexpr milliseconds MANY_COPIES_PAUSE{5000};
constexpr int MANY_COPIES = 9;           // more copies than this: pause after every unlock query
constexpr int FINGERPRINT_REFUSALS = 6;  // the lock loop gives up at this refusal
constexpr int UNANSWERED_LOCKS = 6;      // ... and at this unanswered lock query
constexpr int UNANSWERED_BEFORE_CANCEL = 3;
// The status and unlock polls give up when the printer refuses this many
// cancel queries although it reported the job cancelled (or stopped answering).
constexpr int CANCEL_REFUSALS = 3;
// The unlock gives up at this answer that is neither unlocked, not locked,
// busy, an error nor cancelled (ready, unknown codes, garbage).
constexpr int UNEXPECTED_UNLOCK_ANSWERS = 5;

// Answers to "UnlockPrinter?" of a printer that is still at work on the job:
// locked or printing, warming up, cancelling, working, memory full, and toner
// low (which a printer reports while it prints).
constexpr int STILL_BUSY_CODES[] = {CODE_LOCKED, 1001, 1003, 1005, 1010, 1011, 3030, CODE_MEMORY_FULL, 3063};

template <std::size_t N>
bool isOneOf(int code, const int (&codes)[N]) {
  for (int listed : codes)
    if (listed == code) return true;
  return false;
}

// What the printer said, for a line in the log or for CUPS.
std::string said(const Reply& reply) {
  if (!reply.answered) return "no answer";
  return "\"" + escapeControl(reply.text) + "\"";
}

// A cancel query of a poll, with the network pause after it; the news joins
// the poll's. True when the cancellation is confirmed.
bool cancelConfirmed(PrinterLink& link, FlagNews& news) {
  const FlagNews cancel = CancelJobOK(link);
  link.networkPause();
  news.add(cancel);
  return cancel.cancelConfirmed;
}

// One "UnlockPrinter?" exchange, as the unlock loop reads it.
enum class UnlockAnswer {
  Unlocked,   // class 3
  NotLocked,  // 1002: nothing to unlock
  Cancelled,  // class 6: the job was cancelled at the printer
  Error,      // class 5
  Busy,       // still at work on the job
  Other,      // an answer the unlock does not expect
  NoReply,
};

UnlockAnswer unlockAnswerOf(const Reply& reply) {
  if (!reply.answered) return UnlockAnswer::NoReply;
  switch (reply.statusClass) {
    case StatusClass::Error: return UnlockAnswer::Error;
    case StatusClass::Unlocked: return UnlockAnswer::Unlocked;
    case StatusClass::Cancelled: return UnlockAnswer::Cancelled;
    default: break;
  }
  if (reply.code == CODE_NOT_LOCKED) return UnlockAnswer::NotLocked;
  return isOneOf(reply.code, STILL_BUSY_CODES) ? UnlockAnswer::Busy : UnlockAnswer::Other;
}

// The unlock is over: the printer holds no lock of this job any more. A
// printer that was never locked for this job drops what it may hold of it.
UnlockEnd unlockEnded(PrinterLink& link, bool locked, UnlockEnd end) {
  link.clearStatus();
  if (!locked) end.news.add(CancelJobOK(link));
  return end;
}

// The unlock gives up; CUPS learns why, with the printer's last answer.
UnlockEnd unlockGivesUp(PrinterLink& link, UnlockEnd end, const std::string& what, const Reply& last,
                        const char* likely) {
  link.logf("ERROR: The printer %s; its last answer to \"UnlockPrinter?\" was %s, most likely %s\n", what.c_str(),
            said(last).c_str(), likely);
  end.released = false;
  return end;
}

double secondsOf(milliseconds duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

void StartOfJob(PrinterLink& link) {
  const int status = link.printf_msg("Event=StartOfJob;");
  link.debug("Event=StartOfJob status= %d\n", status);
}

void EndOfJob(PrinterLink& link) {
  const int status = link.printf_msg("Event=EndOfJob;");
  link.debug("EndOfJob;status=%d;\n", status);
}

LockAnswer LockPrinter(PrinterLink& link) {
  const Reply reply = ask(link, "LockPrinter?", LOCK_REPLY);
  if (!reply.answered) return LockAnswer::NoReply;
  if (reply.code == CODE_LOCKED || reply.code == CODE_LIFT_FINGER) return LockAnswer::Locked;
  if (isOneOf(reply.code, FINGERPRINT_REFUSAL_CODES)) return LockAnswer::FingerprintRefused;
  if (reply.code == CODE_NOT_LOCKED) return LockAnswer::NotLocked;
  return LockAnswer::Busy;
}

LockOutcome CheckLockPrinter(PrinterLink& link) {
  int refusals = 0;
  int unanswered = 0;
  for (;;) {
    const LockAnswer answer = LockPrinter(link);
    link.networkPause();
    if (answer == LockAnswer::Locked) {
      link.debug("LockPrinter OK!\n");
      link.clearStatus();
      return LockOutcome::Locked;
    }
    if (answer == LockAnswer::FingerprintRefused) {
      link.pause(FINGERPRINT_PAUSE);
      if (++refusals == FINGERPRINT_REFUSALS) {
        link.debug("LockPrinter fingerprint refused %d times;\n", FINGERPRINT_REFUSALS);
        return LockOutcome::FingerprintRefused;
      }
    } else if (answer == LockAnswer::NoReply && ++unanswered == UNANSWERED_LOCKS) {
      link.report(CODE_NO_CONNECTION);
      return LockOutcome::Unanswered;
    }
    link.debug("LockPrinter FAILED!\n");
    link.pause(LOCK_RETRY_PAUSE);
  }
}

Reply Status(PrinterLink& link) { return ask(link, "Status?", STATUS_REPLY); }

PollEnd CheckStatus(PrinterLink& link, milliseconds waitLimit) {
  const auto deadline = link.now() + waitLimit;
  PollEnd end;
  int unanswered = 0;
  int refusedCancels = 0;
  for (;;) {
    const Reply status = Status(link);
    end.news.add(answerNews(status));
    link.networkPause();
    if (!status.answered) {
      if (++unanswered > UNANSWERED_BEFORE_CANCEL) {
        link.debug("CheckStatus,a=6,break can not communicate;\n");
        if (cancelConfirmed(link, end.news)) break;
        ++refusedCancels;
      }
    } else if (status.statusClass == StatusClass::Cancelled) {
      if (cancelConfirmed(link, end.news)) break;
      ++refusedCancels;
    } else if (status.statusClass == StatusClass::Error || status.statusClass == StatusClass::MemoryFull) {
      link.pause(ONE_SECOND);
      unanswered = 0;
    } else {
      // Ready, locked or unlocked: the printer has dealt with the job.
      end.locked = status.statusClass == StatusClass::Locked;
      break;
    }
    if (refusedCancels == CANCEL_REFUSALS) {
      link.debug("CheckStatus: the printer refused to cancel the job %d times, polling ends;\n", refusedCancels);
      return end;
    }
    if (link.now() >= deadline) {
      link.debug("CheckStatus: no end after %.0f s, polling ends;\n", secondsOf(waitLimit));
      return end;
    }
  }
  link.clearStatus();
  return end;
}

Reply UnlockPrinter(PrinterLink& link) { return ask(link, "UnlockPrinter?", UNLOCK_REPLY); }

UnlockEnd CheckUnlockPrinter(PrinterLink& link, bool locked, int copies, bool cancelled, milliseconds waitLimit) {
  const auto deadline = link.now() + waitLimit;
  UnlockEnd end;
  int unanswered = 0;
  int unexpected = 0;
  int refusedCancels = 0;
  for (;;) {
    const Reply last = UnlockPrinter(link);
    end.news.add(silenceNews(last));
    if (copies > MANY_COPIES) {
      link.debug("UnlockPrinter copies=%d,sleep 5s;\n", copies);
      link.pause(MANY_COPIES_PAUSE);
    }
    const UnlockAnswer answer = unlockAnswerOf(last);
    switch (answer) {
      case UnlockAnswer::Unlocked:
        link.debug("Unlocked!,a=%d;\n", static_cast<int>(StatusClass::Unlocked));
        return unlockEnded(link, locked, end);
      case UnlockAnswer::NotLocked:
        link.debug("Not locked, nothing to unlock;\n");
        return unlockEnded(link, locked, end);
      case UnlockAnswer::NoReply:
      case UnlockAnswer::Cancelled: {
        // The printer cancelled the job, or has not answered four times: ask it to cancel.
        if (answer == UnlockAnswer::NoReply && ++unanswered <= UNANSWERED_BEFORE_CANCEL) break;
        const FlagNews cancel = CancelJobOK(link);
        end.news.add(cancel);
        if (cancel.cancelConfirmed) return end;
        if (++refusedCancels == CANCEL_REFUSALS) {
          return unlockGivesUp(link, end, "refused " + std::to_string(refusedCancels) + " times to cancel the job",
                               last, "its firmware is in a faulty state: switch it off and on");
        }
        break;
      }
      case UnlockAnswer::Other:
        if (++unexpected == UNEXPECTED_UNLOCK_ANSWERS) {
          return unlockGivesUp(link, end,
                               "answered the unlock " + std::to_string(unexpected) + " times with what it should not",
                               last,
                               "its firmware does not speak this driver's command language or another program "
                               "talks to it");
        }
        [[fallthrough]];
      case UnlockAnswer::Busy:
      case UnlockAnswer::Error:
        if (answer == UnlockAnswer::Error) unanswered = 0;
        link.pause(ONE_SECOND);
        if (cancelled) return end;
        break;
    }
    if (link.now() >= deadline) {
      return unlockGivesUp(link, end, "did not finish the job in the time allowed", last,
                           "it is stuck (paper jam, open cover, no paper) or still busy with another job");
    }
  }
}

FlagNews CancelJobOK(PrinterLink& link) {
  const Reply reply = ask(link, "CancelJob?", CANCEL_REPLY);
  FlagNews news = silenceNews(reply);
  // An unanswered cancel query counts as a cancellation that the printer confirmed.
  if (!reply.answered) link.report(CODE_CANCELLED);
  news.cancelConfirmed = !reply.answered || reply.code == CODE_CANCELLED;
  return news;
}
