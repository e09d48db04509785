#include "ripstage_flow.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "announcements.h"
#include "cups_log.h"
#include "document_facts.h"
#include "ghostscript_run.h"
#include "ghostscript_search.h"
#include "install_paths.h"
#include "job_end.h"
#include "print_log.h"
#include "render_pages.h"
#include "render_plan.h"
#include "render_settings.h"
#include "ripstage_job.h"
#include "spool_file.h"
#include "stale_job_files.h"
#include "workspace.h"

namespace {

std::string argumentOr(int argc, char** argv, int index) { return index < argc ? argv[index] : ""; }

bool takeJobId(RipJob& job, int argc, char** argv) {
  std::string jobId = argumentOr(argc, argv, 1);
  if (!isJobIdText(jobId.c_str())) {
    logLine("%sjob id '%s' is not a job number, nothing is done\n", RIP_DEBUG_TAG, escapeControl(jobId).c_str());
    return false;
  }
  job.JobIdChar = jobId;
  job.JobId = std::atoi(jobId.c_str());
  return true;
}

void writeLogHead(const RipJob& job, int argc, char** argv) {
  PrintLogHead head;
  head.printerName = argumentOr(argc, argv, 0);
  head.jobId = job.JobIdChar;
  head.user = argumentOr(argc, argv, 2);
  head.title = argumentOr(argc, argv, 3);
  head.copies = argumentOr(argc, argv, 4);
  head.deviceType = job.device_type;
  writePrintLogHead(head, installPath("ravlen_print_log"));
}

void prepareWorkspace(const RipJob& job) {
  checkTmpfile(job.workspacePth.c_str());
  removeStaleJobFiles(job.workspacePth, job.JobIdChar);
  createPipeFile_jid(job.JobIdChar.c_str(), job.workspacePth.c_str());
}

// The geometry of the document, with the copies announced on the way, and
// the output set-up; false when the document cannot be rendered (the ERROR
// line is written).
bool planRendering(RipJob& job, RenderPlan& plan, DocumentFacts& facts) {
  RenderSettings settings = parseCommandLine(job.currentFile.path(), job.choices);
  plan.verbose = settings.verbose;
  plan.inputFile = addPsToFilespec(settings.input_filespec, settings.verbose);
  if (!examineDocument(plan.inputFile, facts)) return false;
  announceDocumentCopies(job, facts);
  Box box = computeBoxToExtract(facts.scan, job.choices.paperSize, settings.dpi, settings.verbose);
  plan.epsf = languageDeclaration(plan.inputFile, settings.verbose);
  int orientation = keepTurnedPagesUpright(box, computeOrientation(box, settings), job.choices.pagesTurnedByFilter);
  box = addBorders(box, settings.verbose, settings.horizontal_border, settings.vertical_border);
  plan.raster = computeSizeRes(orientation, box, settings);
  plan.pstrans = computePstrans(box, orientation, plan.raster);

  settings.input_filespec = job.psfilePth;
  plan.outfile = computeOutfileArg(settings);
  plan.device = computeGsDevice(settings.format_type, settings.forceplain);
  return true;
}

void announceOutput(RipJob& job, const RenderPlan& plan) {
  std::string line = "DEBUG[VORN-KR730DN][ripstage]:Writing " + plan.device + " file\n";
  if (write(STDOUT_FILENO, line.data(), line.size()) < 0) {
    logLine("%sstandard output is closed\n", RIP_DEBUG_TAG);
  }
  long long logged = static_cast<long long>(plan.raster.width) * plan.raster.height * 3 + 70;
  logLine("DEBUG[VORN-KR730DN][ripstage]:find the file size is %lld\n", logged);
  writeSize(job, plan.raster.width, plan.raster.height);
}

// Rendering starts at once. A PDF's pages are read from its page tree, or,
// where the document does not lead to it plainly, counted by a second
// Ghostscript beside the rendering; the count is announced as soon as it is
// known. sendstage takes the page count before it takes any page, so however
// late the count comes, no page goes on without it. The count is announced before the
// rendering's end is looked at, also when the rendering failed, as when the
// count came first; a stop while both run ends both Ghostscripts.
JobEnd renderAndCount(RipJob& job, const RenderPlan& plan, DocumentFacts& facts) {
  RenderingRun rendering(job, plan);
  countPdfPages(plan.inputFile, plan.ghostscript, job.token, facts);
  announceDocumentPages(job, facts);
  return rendering.finish();
}

// The document on standard input spooled for the job: the spool file's
// path, empty when spooling failed (the ERROR line is written).
std::string getTempPDFfile(RipJob& job) {
  return spoolDocument(STDIN_FILENO, job.device_type, job.currentFile, job.token);
}

// Spooling, the job channel, the geometry, the Ghostscript runs.
JobEnd spoolAndRender(RipJob& job) {
  if (getTempPDFfile(job).empty()) return JobEnd::Failed;
  job.psfilePth = job.workspacePth + job.JobIdChar + "-printfile.ps";
  logLine("[VORN-KR730DN] ripstage output file name = %s, JobIdChar=%s\n", escapeControl(job.psfilePth).c_str(),
          job.JobIdChar.c_str());
  logLine("[VORN-KR730DN] gsfilePth output file name = %s\n", escapeControl(job.gsfilePth).c_str());
  openJobChannel(job);

  RenderPlan plan;
  DocumentFacts facts;
  if (!findGhostscriptProg(job.gsfilePth, plan.ghostscript)) return JobEnd::Failed;
  if (!planRendering(job, plan, facts)) return JobEnd::Failed;
  announceOutput(job, plan);
  return renderAndCount(job, plan, facts);
}

// The job, once its id is known, up to its end. Throws JobStopped.
JobEnd runJob(RipJob& job, int argc, char** argv) {
  job.token.check();
  job.choices = readJobOptions(argc > 5 ? argv[5] : "");
  writeLogHead(job, argc, argv);
  prepareWorkspace(job);
  return spoolAndRender(job);
}

}  // namespace

int runRipstage(int argc, char** argv) {
  RipJob job;
  if (!takeDeviceUri(job.device_type)) return 1;
  job.gsfilePth = installPath("Ghostscript/bin/gs");
  job.workspacePth = workspaceDir();
  std::signal(SIGPIPE, SIG_IGN);
  installTerminationRecorder();
  try {
    if (!takeJobId(job, argc, argv)) return 0;
    int status = finishJob(job, runJob(job, argc, argv));
    // A signal during the end steps still cancels the job.
    return job.token.cancelled() ? stopJob(job, StopCause::Cancelled) : status;
  } catch (const JobStopped& stopped) {
    return stopJob(job, stopped.cause);
  }
}
