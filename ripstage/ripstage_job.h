// One ripstage job: what the filter knows and holds from its start to its
// end, handed to the steps that need it. Nothing of ripstage is process-wide:
// a termination signal is only recorded (cancellation.h), and the job's token
// is what every wait of the job consults.
#pragma once

#include <string>

#include "cancellation.h"
#include "job_channel.h"
#include "job_options.h"
#include "ripstage_tags.h"
#include "spool_file.h"

// Job channel items announced so far, so that an early end announces the rest once.
struct Announcements {
  bool channelReady = false;  // set up by ripstage; from then on its removal ends the job
  bool copies = false;
  bool pageCount = false;
  bool size = false;
};

struct RipJob {
  RipJob();
  RipJob(const RipJob&) = delete;
  RipJob& operator=(const RipJob&) = delete;

  int device_type = 0;       // from DEVICE_URI: 1 USB, 2 network socket, 0 neither
  std::string JobIdChar;     // the job id argument as text: file names, print log
  int JobId = 0;             // the same converted with atoi: the job channel's key
  JobChoices choices;        // resolutionChoice, shrinkMode, paperSize, ...
  std::string gsfilePth;     // install dir + "Ghostscript/bin/gs", the driver's own Ghostscript
  std::string workspacePth;  // the job workspace
  std::string psfilePth;     // workspace + job id + "-printfile.ps", the base of the page file names
  SpoolFile currentFile;     // the spool file while it exists
  JobChannel channel;
  Announcements announced;
  // Says stop on a termination signal, and once the channel that ripstage set
  // up has been removed: sendstage has ended the job.
  StopToken token;
};
