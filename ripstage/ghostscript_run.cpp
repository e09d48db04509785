/*
 * Builds, logs and starts a Ghostscript run. The output pattern and device are worked out as
 * strings, ghostscriptArguments joins those in the plan with the raster's size and resolution, and
 * executeGhostscript replaces the current process, so it belongs in a forked child.
 * logGhostscriptRun relies on the order of the first five arguments.
 */
#include "ghostscript_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "announcements.h"
#include "child_process.h"
#include "cups_log.h"
#include "ghostscript_threads.h"
#include "render_prologue.h"
#include "ripstage_job.h"

namespace {

// -dNOPAUSE and -dBATCH keep Ghostscript from waiting at a prompt after a page or after the last
// file.
constexpr const char* FIXED_OPTIONS[] = {"-q",      "-dNOPAUSE",        "-dSAFER",
                                         "-dBATCH", "-dPARANOIDSAFER", "-dNOMEDIAATTRS",
                                         "-dNumRenderingThreads=4"};
// codestage leaves room for exactly these threads.
static_assert(kGhostscriptRenderingThreads == 4, "-dNumRenderingThreads above must name the threads");

std::string sizeOption(const char* flag, unsigned x, unsigned y) {
  // For -g with 4960 and 7016 this gives "-g4960x7016".
  return std::string(flag) + std::to_string(static_cast<int>(x)) + "x" + std::to_string(static_cast<int>(y));
}

}  // namespace

std::string computeOutfileArg(const RenderSettings& settings) {
  logLine("%sthe cmdline.input_filespec = %s\n", RIP_TAG, escapeControl(settings.input_filespec).c_str());
  std::string base = settings.input_filespec;
  // "job.ps" gives "job%03d.ppm", where Ghostscript fills in the page number, 001 for the first. A
  // name of just ".ps" is kept whole, as cutting it would leave nothing.
  if (base.size() > 3 && base.compare(base.size() - 3, 3, ".ps") == 0) base.resize(base.size() - 3);
  std::string outfile = base + "%03d.ppm";
  logLine("%s out file arg is %s\n", RIP_TAG, escapeControl(outfile).c_str());
  return outfile;
}

std::string computeGsDevice(OutputFormat /*format*/, int forceplain) {
  std::string device = forceplain ? "ppm" : "ppmraw";
  logLine("%s computeGsDevice the format_type retval is %s\n", RIP_TAG, device.c_str());
  return device;
}

int expectedPageSize(const Raster& raster) {
  // Three bytes a pixel plus 68: 100 by 50 pixels give 15000 + 68 = 15068.
  return static_cast<int>(raster.width * raster.height * 3u + 68u);
}

void writeSize(RipJob& job, unsigned width, unsigned height) {
  Raster raster;
  raster.width = width;
  raster.height = height;
  // Can throw JobStopped, as announceSize asks the token after the put.
  announceSize(job, expectedPageSize(raster));
}

std::vector<std::string> ghostscriptArguments(const RenderPlan& plan) {
  // "gs" is only the name the process sees as argument 0; the file to execute is passed to
  // executeGhostscript separately.
  std::vector<std::string> args = {"gs", "-sDEVICE=" + plan.device, "-sOutputFile=" + plan.outfile,
                                   sizeOption("-g", plan.raster.width, plan.raster.height),
                                   sizeOption("-r", plan.raster.xres, plan.raster.yres)};
  for (const char* option : FIXED_OPTIONS) args.emplace_back(option);
  // Ghostscript takes what follows -c as PostScript code until -f, so the options must come before
  // it, and the prologue runs ahead of the document.
  args.insert(args.end(), {"-c", renderPrologue(plan.pstrans), "-f", plan.inputFile});
  return args;
}

void logGhostscriptRun(const RenderPlan& plan, const std::vector<std::string>& args) {
  // Escaping is for the log alone; the run itself uses the unchanged paths.
  std::string shownInput = escapeControl(plan.inputFile);
  std::string shownOutfile = escapeControl(plan.outfile);
  logLine("%spstrans = %s\n", RIP_DEBUG_TAG, plan.pstrans.c_str());
  logLine("%sghostscript_device = %s\n", RIP_DEBUG_TAG, plan.device.c_str());
  logLine("%soutfile_arg = %s\n", RIP_DEBUG_TAG, shownOutfile.c_str());
  logLine("%sxsize = %d\n", RIP_DEBUG_TAG, static_cast<int>(plan.raster.width));
  logLine("%sysize = %d\n", RIP_DEBUG_TAG, static_cast<int>(plan.raster.height));
  logLine("%sxres = %d\n", RIP_DEBUG_TAG, static_cast<int>(plan.raster.xres));
  logLine("%syres = %d\n", RIP_DEBUG_TAG, static_cast<int>(plan.raster.yres));
  logLine("%sinput_filespec = %s\n", RIP_DEBUG_TAG, shownInput.c_str());

  std::string shownProgram = escapeControl(plan.ghostscript);
  logLine("%sghostscriptProg is %s\n", RIP_TAG, shownProgram.c_str());
  // These indexes match the order in ghostscriptArguments: an option inserted among the first five
  // there would appear under the wrong label here.
  logLine("%sarg0 is %s\n", RIP_TAG, args[0].c_str());
  logLine("%sdeviceopt=%s\n", RIP_TAG, args[1].c_str());
  logLine("%soutfileopt=%s\n", RIP_TAG, escapeControl(args[2]).c_str());
  logLine("%sgopt=%s\n", RIP_TAG, args[3].c_str());
  logLine("%sropt=%s\n", RIP_TAG, args[4].c_str());
  if (plan.verbose) {
    std::string command = shownProgram;
    // Joined by spaces without quoting, so the line is for reading and an argument with spaces
    // cannot be told apart.
    for (const std::string& arg : args) command += " " + escapeControl(arg);
    logLine("%s %s\n", RIP_TAG, command.c_str());
  }
}

void executeGhostscript(const std::string& program, const std::vector<std::string>& args) {
  // Sends what Ghostscript prints to standard error; the pages go to the files of -sOutputFile. A
  // failed dup2 skips the exec and is logged below with its own errno.
  if (dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) execProgram(program, args);
  int error = errno;
  logLine("%sexecl() of Ghostscript ('%s') failed, errno=%d (%s)\n", RIP_TAG, escapeControl(program).c_str(), error,
          std::strerror(error));
  // Logging may have changed errno, so the caller gets the saved value back.
  errno = error;
}
