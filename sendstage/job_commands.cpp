// Job framing: lock, start, status, end, unlock and cancel at the printer.
#include "job_commands.h"

#include "cups_log.h"
#include "install_paths.h"
#include "sendstage_state.h"
#include "status_report.h"
#include "transport.h"

namespace {

constexpr long ONE_SECOND = 1000000;
constexpr long LOCK_RETRY_PAUSE = 2 * ONE_SECOND;
constexpr long FINGERPRINT_PAUSE = 3 * ONE_SECOND;
constexpr long MANY_COPIES_PAUSE = 5 * ONE_SECOND;
constexpr int MANY_COPIES = 9;             // more copies than this: pause after every unlock query
constexpr int FINGERPRINT_REFUSALS = 6;    // the lock loop gives up at this refusal
constexpr int UNANSWERED_LOCKS = 6;        // ... and at this unanswered lock query
constexpr int UNANSWERED_BEFORE_CANCEL = 3;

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
constexpr int UNLOCK_OTHER = 0;
constexpr int UNLOCK_NO_REPLY = 2;
constexpr int UNLOCK_DONE = 3;
constexpr int UNLOCK_CANCELLED = 4;
constexpr int UNLOCK_ERROR = 5;

const int FINGERPRINT_REFUSAL_CODES[] = {6018, 6021, 6033, 6035, 6245};

bool isFingerprintRefusal(int result) {
  for (int code : FINGERPRINT_REFUSAL_CODES)
    if (result == code) return true;
  return false;
}

void networkPause() {
  if (device_type == 2) pauseMicros(sleep_time);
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

}  // namespace

void StartOfJob() {
  int status = printf_msg("Event=StartOfJob;");
  logLine("%sEvent=StartOfJob status= %d\n", SENDSTAGE_TAG, status);
}

void EndOfJob() {
  int status = printf_msg("Event=EndOfJob;");
  logLine("%sEndOfJob;status=%d;\n", SENDSTAGE_TAG, status);
}

int LockPrinter() {
  Reply reply = ask("LockPrinter?", LOCK_REPLY);
  if (!reply.answered) return LOCK_NO_REPLY;
  Response_status(reply.code);
  if (reply.code == 2 || reply.code == 6244) return LOCK_OK;
  if (isFingerprintRefusal(reply.code)) return reply.code;
  if (reply.code == 1002) return LOCK_NOT_LOCKED;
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
        writeFile(PrinterStateFilePth.c_str(), JobIdChar.c_str(), PrinterName.c_str(),
                  "Finger Print Certificate Error");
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

void CheckStatus() {
  int unanswered = 0;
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
        break;
      case STATUS_NO_REPLY:
        if (++unanswered <= UNANSWERED_BEFORE_CANCEL) break;
        logLine("%sCheckStatus,a=6,break can not communicate;\n", SENDSTAGE_TAG);
        if (cancelConfirmed()) {
          ClearStatus();
          return;
        }
        break;
      case STATUS_MEMORY_FULL:
      case STATUS_ERROR:
        pauseMicros(ONE_SECOND);
        unanswered = 0;
        break;
    }
  }
}

int UnlockPrinter() {
  Reply reply = ask("UnlockPrinter?", UNLOCK_REPLY);
  if (!reply.answered) {
    Flag_communication = 1;
    return UNLOCK_NO_REPLY;
  }
  Response_status(reply.code);
  switch (Response_status_lever(reply.code)) {
    case CLASS_ERROR: return UNLOCK_ERROR;
    case CLASS_UNLOCKED: return UNLOCK_DONE;
    case CLASS_CANCELLED: return UNLOCK_CANCELLED;
    default: return UNLOCK_OTHER;
  }
}

void CheckUnlockPrinter(int lockResult, int copies) {
  int unanswered = 0;
  for (;;) {
    int result = UnlockPrinter();
    if (copies > MANY_COPIES) {
      logLine("%sUnlockPrinter copies=%d,sleep 5s;\n", SENDSTAGE_TAG, copies);
      pauseMicros(MANY_COPIES_PAUSE);
    }
    switch (result) {
      case UNLOCK_DONE:
        logLine("%sUnlocked!,a=%d;\n", SENDSTAGE_TAG, result);
        ClearStatus();
        // A printer that was never locked for this job drops what it may hold of it.
        if (lockResult != 0) CancelJobOK();
        return;
      case UNLOCK_NO_REPLY:
        if (++unanswered <= UNANSWERED_BEFORE_CANCEL) break;
        if (CancelJobOK() == 0) {
          Flag_CancelJob = 1;
          return;
        }
        break;
      case UNLOCK_CANCELLED:
        if (CancelJobOK() == 0) {
          Flag_CancelJob = 1;
          return;
        }
        break;
      case UNLOCK_ERROR:
        unanswered = 0;
        pauseMicros(ONE_SECOND);
        if (Flag_CancelJob) return;
        break;
      default:
        pauseMicros(ONE_SECOND);
        if (Flag_CancelJob == 1) return;
        break;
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
