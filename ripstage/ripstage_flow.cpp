#include "ripstage_flow.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "announcements.h"
#include "child_process.h"
#include "cups_log.h"
#include "ghostscript_run.h"
#include "install_paths.h"
#include "job_options.h"
#include "page_geometry.h"
#include "print_log.h"
#include "ripstage_state.h"
#include "spool_file.h"
#include "stale_job_files.h"
#include "termination.h"
#include "unique_fd.h"
#include "workspace.h"

namespace {

// Everything the rendering run needs, worked out before the fork.
struct RenderPlan {
  std::string inputFile;  // the spool file Ghostscript reads
  std::string pstrans;
  std::string device;
  std::string outfile;
  Raster raster;
  int epsf = 0;
  int verbose = 1;
};

std::string argumentOr(int argc, char** argv, int index) { return index < argc ? argv[index] : ""; }

void logDeviceType() {
  device_type = deviceTypeOf(std::getenv("DEVICE_URI"));
  if (device_type == 1) logLine("%sdevice_type = 1,usb job start\n", RIP_DEBUG);
  if (device_type == 2) logLine("%sdevice_type = 2,net job start\n", RIP_DEBUG);
}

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
  setFixedText(ripMarkerPth, sizeof ripMarkerPth, markerPath(workspacePth, JobIdChar, "ripstage"));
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

RenderPlan computeGeometry(int argc, char** argv) {
  RenderSettings settings;
  parseCommandLine(argc, argv, settings);
  RenderPlan plan;
  plan.verbose = settings.verbose;
  plan.inputFile = addPsToFilespec(settings.input_filespec, settings.verbose);
  Box box = computeBoxToExtract(plan.inputFile, settings.verbose, settings.dpi);
  plan.epsf = languageDeclaration(plan.inputFile, settings.verbose);
  int orientation = computeOrientation(box, settings);
  box = addBorders(box, settings.verbose, settings.horizontal_border, settings.vertical_border);
  plan.raster = computeSizeRes(orientation, box, settings);
  plan.pstrans = computePstrans(box, orientation, plan.raster);

  settings.input_filespec = psfilePth;
  plan.outfile = computeOutfileArg(settings);
  plan.device = computeGsDevice(settings.format_type, settings.forceplain);
  return plan;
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

[[noreturn]] void runGhostscriptChild(int idPipe, const RenderPlan& plan) {
  resetTerminationInChild();
  pid_t self = getpid();
  if (idPipe >= 0 && write(idPipe, &self, sizeof self) != static_cast<ssize_t>(sizeof self)) {
    logLine("%s child %d could not report its id\n", RIP_DEBUG, static_cast<int>(self));
  }
  logLine("%s Ghostscript child %d starts\n", RIP_DEBUG, static_cast<int>(self));
  executeGhostscript(plan.pstrans, plan.device, plan.outfile, plan.raster, plan.inputFile, plan.epsf, plan.verbose);
}

// Forks the Ghostscript child and waits for it. The child reports its id
// through a pipe, so the wait begins only once it runs.
void renderPages(const RenderPlan& plan) {
  UniqueFd idRead, idWrite;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) == 0) {
    idRead = UniqueFd(fds[0]);
    idWrite = UniqueFd(fds[1]);
  } else {
    int error = errno;
    logLine("%s create pipe errno = %d (%s)\n", RIP_DEBUG, error, std::strerror(error));
  }
  pid_t pid;
  {
    TermSignalBlock block;
    pid = fork();
    if (pid == 0) {
      idRead.reset();
      runGhostscriptChild(idWrite.get(), plan);
    }
    if (pid > 0) ghostscriptPid = pid;
  }
  if (pid < 0) {
    logLine("%s fork error\n", RIP_DEBUG);
    return;
  }
  idWrite.reset();
  pid_t reported = 0;
  if (idRead.valid() && read(idRead.get(), &reported, sizeof reported) == static_cast<ssize_t>(sizeof reported)) {
    logLine("%s Ghostscript child reported id %d\n", RIP_DEBUG, static_cast<int>(reported));
  }
  signal(SIGPIPE, SIG_IGN);
  idRead.reset();
  ChildProcess child(pid);
  if (child.wait() < 0) {
    int error = errno;
    logLine("%s wait for Ghostscript child %d failed, errno = %d (%s)\n", RIP_DEBUG, static_cast<int>(pid), error,
            std::strerror(error));
  } else {
    logLine("%s Ghostscript child %d has ended\n", RIP_DEBUG, static_cast<int>(pid));
  }
}

}  // namespace

int runRipstage(int argc, char** argv) {
  ripstageMainPid = getpid();
  gsfilePth = installPath("Ghostscript/bin/gs");
  workspacePth = workspaceDir();
  signal(SIGPIPE, SIG_IGN);
  logDeviceType();
  installTerminationHandler();
  if (!takeJobId(argc, argv)) return 0;
  readJobOptions(argc > 5 ? argv[5] : "");
  writeLogHead(argc, argv);
  prepareWorkspace();

  if (getTempPDFfile().empty()) endRipstage("the document could not be spooled");
  psfilePth = workspacePth + JobIdChar + "-printfile.ps";
  logLine("[VORN-KR730DN] ripstage output file name = %s, JobIdChar=%s\n", escapeControl(psfilePth).c_str(),
          JobIdChar.c_str());
  logLine("[VORN-KR730DN] gsfilePth output file name = %s\n", escapeControl(gsfilePth).c_str());
  openJobChannel();

  RenderPlan plan = computeGeometry(argc, argv);
  announceOutput(plan);
  renderPages(plan);

  removeSpoolAndMarker();
  return 0;
}
