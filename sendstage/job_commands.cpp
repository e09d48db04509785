// Job framing: lock, start, status, end, unlock and cancel at the printer.
#include "job_commands.h"

#include <chrono>
#include <iterator>
#include <string>

#include "cups_log.h"
#include "install_paths.h"
#include "sendstage_state.h"
#include "status_report.h"

namespace {

constexpr long ONE_SECOND = 1000000;
constexpr long LOCK_RETRY_PAUSE = 2 * ONE_SECOND;
constexpr long FINGERPRINT_PAUSE = 3 * ONE_SECOND;
constexpr long MANY_COPIES_PAUSE = 5 * ONE_SECOND;
constexpr int MANY_COPIES = 9;             // more copies than this: pause after every unlock query
constexpr int FINGERPRINT_REFUSALS = 6;    // the lock loop gives up at this refusal
constexpr int UNANSWERED_LOCKS = 6;        // ... and at this unanswered lock query
constexpr int UNANSWERED_BEFORE_CANCEL = 3;
// The status and unlock polls give up when the printer refuses this many
// cancel queries although it reported the job cancelled (or stopped answering).
constexpr int CANCEL_REFUSALS = 3;
// The unlock gives up at this answer that is neither unlocked, not locked,
// busy, an error nor cancelled (ready, unknown codes, garbage).
constexpr int UNEXPECTED_UNLOCK_ANSWERS = 5;

// Results of LockPrinter.
constexpr int LOCK_OK = 0;
constexpr int LOCK_BUSY = 1;
constexpr int LOCK_NOT_LOCKED = 2;
constexpr int LOCK_NO_REPLY = 6;

// Results of Status.
constexpr int STATUS_OTHER = 0;
constexpr int STATUS_LOCKED = 2;
constexpr int STATUS_UNLOCKED = 3;
constexpr int STATUS_ERROR = 5;
constexpr int STATUS_NO_REPLY = 6;
constexpr int STATUS_MEMORY_FULL = 7;
constexpr int STATUS_CANCELLED = 8;

// Results of UnlockPrinter.
constexpr int UNLOCK_OTHER = 0;        // an answer the unlock does not expect
constexpr int UNLOCK_NO_REPLY = 2;
constexpr int UNLOCK_DONE = 3;         // class 3: unlocked
constexpr int UNLOCK_CANCELLED = 4;    // class 6: the job was cancelled at the printer
constexpr int UNLOCK_ERROR = 5;        // class 5
constexpr int UNLOCK_NOT_LOCKED = 6;   // 1002: nothing to unlock
constexpr int UNLOCK_BUSY = 7;         // still at work on the job

const int FINGERPRINT_REFUSAL_CODES[] = {6018, 6021, 6033, 6035, 6245};

// Answers to "UnlockPrinter?" of a printer that is still at work on the job:
// locked or printing, warming up, cancelling, working, memory full, and toner
// low (which a printer reports while it prints).
const int STILL_BUSY_CODES[] = {2, 1001, 1003, 1005, 1010, 1011, 3030, 3038, 3063};

constexpr int NOT_LOCKED_CODE = 1002;

bool isOneOf(int code, const int* first, const int* last) {
  for (const int* p = first; p != last; ++p)
    if (*p == code) return true;
  return false;
}

bool isFingerprintRefusal(int result) {
  return isOneOf(result, std::begin(FINGERPRINT_REFUSAL_CODES), std::end(FINGERPRINT_REFUSAL_CODES));
}

bool isStillBusy(int code) { return isOneOf(code, std::begin(STILL_BUSY_CODES), std::end(STILL_BUSY_CODES)); }

void networkPause() {
  if (device_type == 2) pauseMicros(sleep_time);
}

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// What the printer said, for a line in the log or for CUPS.
std::string said(const Reply& reply) {
  if (!reply.answered) return "no answer";
  return "\"" + escapeControl(reply.text) + "\"";
}

// Sends a query and awaits its reply.
Reply ask(const char* query, const ReplyRule& rule) {
  int status = printf_msg(query);
  logLine("%s%s drain status=%d;\n", SENDSTAGE_TAG, query, status);
  return read_reply(rule);
}

// Asks the printer to cancel the job; true when the cancellation is confirmed.
bool cancelConfirmed() {
  int result = CancelJobOK();
  networkPause();
  if (result != 0) return false;
  Flag_CancelJob = 1;
  return true;
}

// The unlock is over: the printer holds no lock of this job any more. A
// printer that was never locked for this job drops what it may hold of it.
bool unlockEnded(int lockResult) {
  ClearStatus();
  if (lockResult != 0) CancelJobOK();
  return true;
}

// The unlock gives up; CUPS learns why, with the printer's last answer.
bool unlockGivesUp(const char* what, const Reply& last, const char* likely) {
  logLine("ERROR: The printer %s; its last answer to \"UnlockPrinter?\" was %s, most likely %s\n", what,
          said(last).c_str(), likely);
  return false;
}

}  // namespace

void StartOfJob() {
  int status = printf_msg("Event=StartOfJob;");
  logLine("%sEvent=StartOfJob status= %d\n", SENDSTAGE_TAG, status);
}

void EndOfJob() {
  int status = printf_msg("Event=EndOfJob;");
  logLine("%sEndOfJob;status=%d;\n", SENDSTAGE_TAG, status);
}

void recordFingerprintFailure() {
  writeFile(PrinterStateFilePth.c_str(), JobIdChar.c_str(), PrinterName.c_str(), FINGERPRINT_FAILURE_TEXT);
}

int LockPrinter() {
  Reply reply = ask("LockPrinter?", LOCK_REPLY);
  if (!reply.answered) return LOCK_NO_REPLY;
  Response_status(reply.code);
  if (reply.code == 2 || reply.code == 6244) return LOCK_OK;
  if (isFingerprintRefusal(reply.code)) return reply.code;
  if (reply.code == NOT_LOCKED_CODE) return LOCK_NOT_LOCKED;
  return LOCK_BUSY;
}

int CheckLockPrinter() {
  int refusals = 0;
  int unanswered = 0;
  for (;;) {
    int result = LockPrinter();
    networkPause();
    if (result == LOCK_OK) {
      logLine("%sLockPrinter OK!\n", SENDSTAGE_TAG);
      ClearStatus();
      Flag_Lock = 1;
      return 0;
    }
    if (isFingerprintRefusal(result)) {
      pauseMicros(FINGERPRINT_PAUSE);
      if (refusals == FINGERPRINT_REFUSALS - 1) {
        logLine("%sLockPrinter fingerprint refused %d times;\n", SENDSTAGE_TAG, FINGERPRINT_REFUSALS);
        recordFingerprintFailure();
        return 1;
      }
      ++refusals;
    } else if (result == LOCK_NO_REPLY) {
      if (++unanswered == UNANSWERED_LOCKS) {
        Response_status(8);
        Flag_communication = 1;
        return 1;
      }
    }
    logLine("%sLockPrinter FAILED!\n", SENDSTAGE_TAG);
    Flag_Lock = 0;
    pauseMicros(LOCK_RETRY_PAUSE);
  }
}

int Status() {
  Reply reply = ask("Status?", STATUS_REPLY);
  if (!reply.answered) {
    Flag_communication = 1;
    return STATUS_NO_REPLY;
  }
  Flag_communication = 0;
  Response_status(reply.code);
  switch (Response_status_lever(reply.code)) {
    case CLASS_ERROR: return STATUS_ERROR;
    case CLASS_LOCKED: return STATUS_LOCKED;
    case CLASS_UNLOCKED: return STATUS_UNLOCKED;
    case CLASS_CANCELLED: return STATUS_CANCELLED;
    case CLASS_MEMORY_FULL: return STATUS_MEMORY_FULL;
    default: return STATUS_OTHER;
  }
}

void CheckStatus(double waitLimit) {
  const Clock::time_point deadline = deadlineAfter(waitLimit);
  int unanswered = 0;
  int refusedCancels = 0;
  for (;;) {
    int result = Status();
    networkPause();
    switch (result) {
      case STATUS_OTHER:
      case STATUS_UNLOCKED:
        ClearStatus();
        return;
      case STATUS_LOCKED:
        Flag_Lock = 1;
        ClearStatus();
        return;
      case STATUS_CANCELLED:
        if (cancelConfirmed()) {
          ClearStatus();
          return;
        }
        ++refusedCancels;
        break;
      case STATUS_NO_REPLY:
        if (++unanswered <= UNANSWERED_BEFORE_CANCEL) break;
        logLine("%sCheckStatus,a=6,break can not communicate;\n", SENDSTAGE_TAG);
        if (cancelConfirmed()) {
          ClearStatus();
          return;
        }
        ++refusedCancels;
        break;
      case STATUS_MEMORY_FULL:
      case STATUS_ERROR:
        pauseMicros(ONE_SECOND);
        unanswered = 0;
        break;
    }
    if (refusedCancels == CANCEL_REFUSALS) {
      logLine("%sCheckStatus: the printer refused to cancel the job %d times, polling ends;\n", SENDSTAGE_TAG,
              refusedCancels);
      return;
    }
    if (Clock::now() >= deadline) {
      logLine("%sCheckStatus: no end after %.0f s, polling ends;\n", SENDSTAGE_TAG, waitLimit);
      return;
    }
  }
}

int UnlockPrinter(Reply* answer) {
  Reply reply = ask("UnlockPrinter?", UNLOCK_REPLY);
  if (answer != nullptr) *answer = reply;
  if (!reply.answered) {
    Flag_communication = 1;
    return UNLOCK_NO_REPLY;
  }
  Response_status(reply.code);
  switch (Response_status_lever(reply.code)) {
    case CLASS_ERROR: return UNLOCK_ERROR;
    case CLASS_UNLOCKED: return UNLOCK_DONE;
    case CLASS_CANCELLED: return UNLOCK_CANCELLED;
    default: break;
  }
  if (reply.code == NOT_LOCKED_CODE) return UNLOCK_NOT_LOCKED;
  return isStillBusy(reply.code) ? UNLOCK_BUSY : UNLOCK_OTHER;
}

bool CheckUnlockPrinter(int lockResult, int copies, double waitLimit) {
  const Clock::time_point deadline = deadlineAfter(waitLimit);
  int unanswered = 0;
  int unexpected = 0;
  int refusedCancels = 0;
  for (;;) {
    Reply last;
    const int result = UnlockPrinter(&last);
    if (copies > MANY_COPIES) {
      logLine("%sUnlockPrinter copies=%d,sleep 5s;\n", SENDSTAGE_TAG, copies);
      pauseMicros(MANY_COPIES_PAUSE);
    }
    switch (result) {
      case UNLOCK_DONE:
        logLine("%sUnlocked!,a=%d;\n", SENDSTAGE_TAG, result);
        return unlockEnded(lockResult);
      case UNLOCK_NOT_LOCKED:
        logLine("%sNot locked, nothing to unlock;\n", SENDSTAGE_TAG);
        return unlockEnded(lockResult);
      case UNLOCK_NO_REPLY:
      case UNLOCK_CANCELLED:
        // The printer cancelled the job, or has not answered four times: ask it to cancel.
        if (result == UNLOCK_NO_REPLY && ++unanswered <= UNANSWERED_BEFORE_CANCEL) break;
        if (CancelJobOK() == 0) {
          Flag_CancelJob = 1;
          return true;
        }
        if (++refusedCancels == CANCEL_REFUSALS) {
          return unlockGivesUp(("refused " + std::to_string(refusedCancels) + " times to cancel the job").c_str(), last,
                               "its firmware is in a faulty state: switch it off and on");
        }
        break;
      case UNLOCK_OTHER:
        if (++unexpected == UNEXPECTED_UNLOCK_ANSWERS) {
          return unlockGivesUp(
              ("answered the unlock " + std::to_string(unexpected) + " times with what it should not").c_str(), last,
                               "its firmware does not speak this driver's command language or another program "
                               "talks to it");
        }
        [[fallthrough]];
      case UNLOCK_BUSY:
      case UNLOCK_ERROR:
        if (result == UNLOCK_ERROR) unanswered = 0;
        pauseMicros(ONE_SECOND);
        if (Flag_CancelJob != 0) return true;
        break;
    }
    if (Clock::now() >= deadline) {
      return unlockGivesUp("did not finish the job in the time allowed", last,
                           "it is stuck (paper jam, open cover, no paper) or still busy with another job");
    }
  }
}

int CancelJobOK() {
  Reply reply = ask("CancelJob?", CANCEL_REPLY);
  if (!reply.answered) {
    Flag_CancelJob = 1;
    Flag_communication = 1;
    Response_status(4);
    return 0;
  }
  Response_status(reply.code);
  if (reply.code == 4) {
    Flag_CancelJob = 1;
    return 0;
  }
  return 1;
}
