// Process-wide state of sendstage: what the main loop, the printer commands and
// the cancellation path share. Everything the signal handlers touch is here.
#pragma once

#include <csignal>
#include <string>

#include "device_uri.h"
#include "job_channel.h"

// Connection kind from DEVICE_URI: 1 USB, 2 network socket, 0 neither.
extern int device_type;

// Job identity and paths, set at start.
extern std::string JobIdChar;      // job id argument as text
extern int JobId;                  // the same, converted with atoi
extern std::string PrinterName;    // queue name, argument 0
extern std::string PrinterStateFilePth;    // install dir + "PrinterState_ravlen"
extern std::string DuplexFlagInfoFilePth;  // install dir + "duplexFlagInfo_ravlen"
extern std::string PrintLogPth;            // install dir + "ravlen_print_log"

// Job choices from the PPD.
extern int isDuplex;          // 0 one-sided, 1 DuplexTumble, 2 DuplexNoTumble
extern int resolutionChoice;  // 0, or 2 for "1200*600dpi"
extern int isMediaType;       // 0..4
extern int isInputSlot;       // 0..4

// The job channel, opened at start and removed by sendstage alone.
extern JobChannel jobChannel;

// Pages whose data has been sent.
extern int pageCont;

// The job's print-log record, filled at start from the arguments and the PPD;
// the end of the job and the cancellation path write it out.
struct PrintLogRecord {
  std::string title;           // argument 3
  std::string copiesArgument;  // argument 4, as CUPS passed it
  std::string paperSize = "A4";  // name of the marked page size
  std::string resolution;      // marked Resolution choice, empty when none
  std::string mediaType;       // marked MediaType choice, empty when none
};
extern PrintLogRecord printLogRecord;
// The marked page size name for the page header; empty when the PPD marks none,
// and the header then carries its defaults (A4, no raster size).
extern std::string PageSizeName;

// Set on the first entry into cancel_job; a further entry takes the short way.
extern int cancel_job_flag;

// Length in bytes of the plane being sent.
extern long long JbigDataLenth;

// Protocol flags, 0 or 1.
extern int Flag_Lock;
extern int Flag_Unlock;
extern int Flag_CancelJob;
extern int Flag_communication;
extern int Flag_ResendJob;

// Termination signals received so far. The handler only counts; the main flow
// acts on it at its next cancellation point.
extern volatile std::sig_atomic_t TermSignalCount;

// Called at every point where no command or package is half written: before a
// command, between packages, after a reply read, inside every pause and wait.
// When a termination signal is pending it runs the cancellation (and does not
// return); otherwise it returns at once. The cancellation code installs the hook.
extern void (*cancellationHook)();
void cancellationPoint();

// Sleeps for the given microseconds; a signal cuts the sleep short only to pass
// through cancellationPoint(), then the rest of the pause is slept.
void pauseMicros(long micros);

// The network pause after commands and packages: 30 ms.
inline constexpr long sleep_time = 30000;
