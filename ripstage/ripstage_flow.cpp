#include "ripstage_flow.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "announcements.h"
#include "cups_log.h"
#include "ghostscript_run.h"
#include "ghostscript_search.h"
#include "install_paths.h"
#include "job_options.h"
#include "page_geometry.h"
#include "print_log.h"
#include "render_pages.h"
#include "render_plan.h"
#include "ripstage_state.h"
#include "spool_file.h"
#include "stale_job_files.h"
#include "termination.h"
#include "workspace.h"

namespace {

std::string argumentOr(int argc, char** argv, int index) { return index < argc ? argv[index] : ""; }

// Takes the job id and prepares what the termination handler needs for it.
bool takeJobId(int argc, char** argv) {
  std::string jobId = argumentOr(argc, argv, 1);
  if (!isJobIdText(jobId.c_str())) {
    logLine("%sjob id '%s' is not a job number, nothing is done\n", RIP_DEBUG, escapeControl(jobId).c_str());
    return false;
  }
  TermSignalBlock block;
  JobIdChar = jobId;
  JobId = std::atoi(jobId.c_str());
  ripMarkerPth.set(markerPath(workspacePth, JobIdChar, "ripstage"));
  cancelCommand = CancelCommand(installDir(), workspacePth, JobIdChar);
  return true;
}

void writeLogHead(int argc, char** argv) {
  PrintLogHead head;
  head.printerName = argumentOr(argc, argv, 0);
  head.jobId = JobIdChar;
  head.user = argumentOr(argc, argv, 2);
  head.title = argumentOr(argc, argv, 3);
  head.copies = argumentOr(argc, argv, 4);
  head.deviceType = device_type;
  writePrintLogHead(head, installPath("ravlen_print_log"));
}

void prepareWorkspace() {
  checkTmpfile(workspacePth.c_str());
  removeStaleJobFiles(workspacePth, JobIdChar);
  createPipeFile_jid(JobIdChar.c_str(), workspacePth.c_str());
}

// The geometry of the document and the output set-up; false when the
// document cannot be rendered (the ERROR line is written).
bool computeGeometry(int argc, char** argv, RenderPlan& plan) {
  RenderSettings settings;
  parseCommandLine(argc, argv, settings);
  plan.verbose = settings.verbose;
  plan.inputFile = addPsToFilespec(settings.input_filespec, settings.verbose);
  Box box;
  if (!computeBoxToExtract(plan.inputFile, settings.verbose, settings.dpi, plan.ghostscript, box)) return false;
  plan.epsf = languageDeclaration(plan.inputFile, settings.verbose);
  int orientation = keepTurnedPagesUpright(box, computeOrientation(box, settings), pagesTurnedByFilter);
  box = addBorders(box, settings.verbose, settings.horizontal_border, settings.vertical_border);
  plan.raster = computeSizeRes(orientation, box, settings);
  plan.pstrans = computePstrans(box, orientation, plan.raster);

  settings.input_filespec = psfilePth;
  plan.outfile = computeOutfileArg(settings);
  plan.device = computeGsDevice(settings.format_type, settings.forceplain);
  return true;
}

void announceOutput(const RenderPlan& plan) {
  std::string line = "DEBUG[VORN-KR730DN][ripstage]:Writing " + plan.device + " file\n";
  if (write(STDOUT_FILENO, line.data(), line.size()) < 0) {
    logLine("%sstandard output is closed\n", RIP_DEBUG);
  }
  long long logged = static_cast<long long>(plan.raster.width) * plan.raster.height * 3 + 70;
  logLine("DEBUG[VORN-KR730DN][ripstage]:find the file size is %lld\n", logged);
  writeSize(plan.raster.width, plan.raster.height);
}

// Spooling, the job channel, the geometry and the Ghostscript run.
JobEnd renderJob(int argc, char** argv) {
  if (getTempPDFfile().empty()) return JobEnd::Failed;
  psfilePth = workspacePth + JobIdChar + "-printfile.ps";
  logLine("[VORN-KR730DN] ripstage output file name = %s, JobIdChar=%s\n", escapeControl(psfilePth).c_str(),
          JobIdChar.c_str());
  logLine("[VORN-KR730DN] gsfilePth output file name = %s\n", escapeControl(gsfilePth).c_str());
  openJobChannel();

  RenderPlan plan;
  if (!findGhostscriptProg(plan.ghostscript)) return JobEnd::Failed;
  if (!computeGeometry(argc, argv, plan)) return JobEnd::Failed;
  announceOutput(plan);
  return renderPages(plan);
}

// The clean-up of every end; the exit status: 1 for a failed job, else 0.
int finishJob(JobEnd end) {
  if (end == JobEnd::Failed) {
    logLine("%sthe job failed, nothing more is printed\n", RIP_DEBUG);
    // Whatever was not announced yet lets codestage and sendstage end.
    announceRemaining(expectedPageSize(defaultPageRaster()));
  }
  removeSpoolAndMarker();
  return end == JobEnd::Failed ? 1 : 0;
}

}  // namespace

int runRipstage(int argc, char** argv) {
  if (!takeDeviceUri()) return 1;
  gsfilePth = installPath("Ghostscript/bin/gs");
  workspacePth = workspaceDir();
  signal(SIGPIPE, SIG_IGN);
  installTerminationHandler();
  if (!takeJobId(argc, argv)) return 0;
  readJobOptions(argc > 5 ? argv[5] : "");
  writeLogHead(argc, argv);
  prepareWorkspace();
  return finishJob(renderJob(argc, argv));
}
