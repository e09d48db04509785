/*
 * Fills the render settings from the spool file and the job's choices, and settles which input
 * file name is used.
 */
#include "render_settings.h"

#include <sys/stat.h>

#include "cups_log.h"
#include "ripstage_tags.h"

// Only the input name and the dpi are assigned; the other fields keep what RenderSettings starts
// with, and the log shows those values.
RenderSettings parseCommandLine(const std::string& spoolFile, const JobChoices& choices) {
  RenderSettings settings;
  settings.input_filespec = spoolFile;
  settings.dpi = scaledDpi(choices.resolutionChoice, choices.shrinkMode);
  logLine("%sthe forceplain is %d\n", RIP_TAG, settings.forceplain);
  logLine("%sthe llx is %d\n", RIP_TAG, settings.box.llx);
  logLine("%sthe format_type is %d\n", RIP_TAG, static_cast<int>(settings.format_type));
  logLine("%sthe verbose is %d\n", RIP_TAG, settings.verbose);
  logLine("%sthe horizontal_border is %f\n", RIP_TAG, static_cast<double>(settings.horizontal_border));
  logLine("%sthe xmax is %u\n", RIP_TAG, settings.xmax);
  logLine("%sthe xsize is %u\n", RIP_TAG, settings.xsize);
  logLine("%sthe vertical_border is %f\n", RIP_TAG, static_cast<double>(settings.vertical_border));
  logLine("%sthe ymax is %u\n", RIP_TAG, settings.ymax);
  logLine("%sthe ysize is %u\n", RIP_TAG, settings.ysize);
  logLine("%sthe dpi is %d\n", RIP_TAG, static_cast<int>(settings.dpi));
  logLine("%sthe orientation is %d\n", RIP_TAG, settings.orientation);
  logLine("%sthe input_filespec is %s\n", RIP_DEBUG_TAG, escapeControl(settings.input_filespec).c_str());
  return settings;
}

std::string addPsToFilespec(const std::string& name, int verbose) {
  struct stat st;
  std::string result = name;
  // With no "doc" but a "doc.ps", the result is "doc.ps". Any lstat failure counts as absent,
  // while a dangling link counts as present. If neither is found the name comes back unchanged, so
  // the caller learns of a missing file only on opening it.
  if (lstat(name.c_str(), &st) != 0 && lstat((name + ".ps").c_str(), &st) == 0) result = name + ".ps";
  if (verbose) logLine("%sInput file is %s\n", RIP_TAG, escapeControl(result).c_str());
  return result;
}
