/*
 * Defines the shared variables of the process with their starting values, and the pause that lets
 * a pending termination signal reach the installed cancellation hook.
 */
#include "sendstage_state.h"

#include <cerrno>
#include <cstring>
#include <ctime>

int device_type = 0;

std::string JobIdChar;
int JobId = 0;
std::string PrinterName;
std::string PrinterStateFilePth;
std::string DuplexFlagInfoFilePth;
std::string PrintLogPth;

int isDuplex = 0;
int resolutionChoice = 0;
int isMediaType = 0;
int isInputSlot = 0;

JobChannel jobChannel;

int pageCont = 0;

PrintLogRecord printLogRecord;
std::string PageSizeName;
int cancel_job_flag = 0;
long long JbigDataLenth = 0;

int Flag_Lock = 0;
int Flag_Unlock = 0;
int Flag_CancelJob = 0;
int Flag_communication = 0;
int Flag_ResendJob = 0;

volatile std::sig_atomic_t TermSignalCount = 0;

void (*cancellationHook)() = nullptr;

void cancellationPoint() {
  if (TermSignalCount > 0 && cancellationHook != nullptr) cancellationHook();
}

void pauseMicros(long micros) {
  // 1500000 microseconds become 1 s and 500000000 ns, as tv_nsec must stay below one second.
  // nanosleep writes the unslept rest back into left, so the next round does not start the pause
  // over.
  timespec left{micros / 1000000, (micros % 1000000) * 1000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) cancellationPoint();
}
