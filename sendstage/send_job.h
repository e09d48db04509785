// The job that sendstage prints: what it learns at start (arguments, paths,
// PPD choices), the job channel it holds, and what the main loop learns on the
// way (pages sent, the protocol flags). One object, made by main and passed
// down to the functions that need it.
#pragma once

#include <string>

#include "cancellation.h"
#include "job_channel.h"

// The job's print-log record, filled at start from the arguments and the PPD;
// the end of the job and the cancellation write it out.
struct PrintLogRecord {
  std::string title;             // argument 3
  std::string copiesArgument;    // argument 4, as CUPS passed it
  std::string paperSize = "A4";  // name of the marked page size
  std::string resolution;        // marked Resolution choice, empty when none
  std::string mediaType;         // marked MediaType choice, empty when none
};

// The choices that shape every page header.
struct JobChoices {
  // The marked page size name; empty when the PPD marks none, and the header
  // then carries its defaults (A4, no raster size).
  std::string PageSizeName;
  int isDuplex = 0;          // 0 one-sided, 1 DuplexTumble, 2 DuplexNoTumble; 0 for a job of one page
  int resolutionChoice = 0;  // 0, or 2 for "1200*600dpi"
  int isMediaType = 0;       // 0..4: PLAIN, THICK, THIN, RECYCLED, COVER
  int isInputSlot = 0;       // 0..4: AUTO, MPTRAY, TRAY1, TRAY2, TRAY3
};

struct SendJob {
  // Connection kind from DEVICE_URI: 1 USB, 2 network socket, 0 neither.
  int device_type = 0;

  // Job identity and paths, from the arguments.
  std::string PrinterName;            // queue name, argument 0
  std::string JobIdChar;              // job id argument as text
  int JobId = 0;                      // the same, converted with atoi
  std::string PrinterStateFilePth;    // install dir + "PrinterState_ravlen"
  std::string DuplexFlagInfoFilePth;  // install dir + "duplexFlagInfo_ravlen"
  std::string PrintLogPth;            // install dir + "ravlen_print_log"

  JobChoices choices;
  PrintLogRecord printLogRecord;

  // The job channel, opened at start and removed by sendstage alone.
  JobChannel jobChannel;

  // Pages whose data has been sent.
  int pageCont = 0;

  // Protocol flags, 0 or 1. The main loop sets them from what the printer
  // commands return (job_flags.h); the status report of code 1 reads
  // Flag_Lock, the cancellation the others.
  int Flag_Lock = 0;           // the printer is locked for this job
  int Flag_Unlock = 0;         // cleared at start; nothing sets it
  int Flag_CancelJob = 0;      // the printer cancelled the job and confirmed it (not yet handled)
  int Flag_communication = 0;  // the printer stopped answering (as the latest exchange that tells says)
  int Flag_ResendJob = 0;      // the printer asks for the plane data of the current page again

  // Set on the first entry into cancel_job; a further entry takes the short way.
  int cancel_job_flag = 0;

  // What every wait of the job consults: a termination signal stops it.
  StopToken token;
};
