/*
 * Turns the server's options, backed by the environment and built-in paths, into one AppSettings
 * value. settingsFromOptions settles the state directory first, because the state file, the driver
 * tree and the default spool are paths under it. The result stays local to the caller until
 * setAppSettings copies it into the process-wide value that appSettings returns by reference.
 */
#include "app_settings.h"

#include <unistd.h>

#include <cstdlib>

#ifndef VORN_APP_FILTER_DIR
#define VORN_APP_FILTER_DIR "/usr/lib/cups/filter"
#endif
#ifndef VORN_APP_PPD_FILE
#define VORN_APP_PPD_FILE "/usr/share/vornlaser/vornlaser.ppd"
#endif
#ifndef VORN_APP_DRIVER_FILES_DIR
#define VORN_APP_DRIVER_FILES_DIR "/opt/apps/vorn-vornlaser/bin/"
#endif

namespace {

AppSettings current;

// An option given with an empty value counts as not given.
std::string option(const char* name, int numOptions, cups_option_t* options, const std::string& fallback) {
  const char* value = cupsGetOption(name, numOptions, options);
  return (value != nullptr && value[0] != '\0') ? value : fallback;
}

std::string withoutSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string defaultStateDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] != '\0') return std::string(xdg) + "/vornlaser-app";
  const char* home = std::getenv("HOME");
  if (getuid() != 0 && home != nullptr && home[0] != '\0') return std::string(home) + "/.config/vornlaser-app";
  return "/var/lib/vornlaser-app";
}

}  // namespace

AppSettings settingsFromOptions(int numOptions, cups_option_t* options) {
  AppSettings s;
  s.stateDir = withoutSlash(option("state-directory", numOptions, options, defaultStateDir()));
  s.stateFile = s.stateDir + "/vornlaser-app.state";
  s.spoolDir = withoutSlash(option("spool-directory", numOptions, options, s.stateDir + "/spool"));
  // Ends with a slash because the tree's paths are built by appending bare names.
  s.driverTree = s.stateDir + "/driver/";
  s.filterDir = withoutSlash(option("filter-directory", numOptions, options, VORN_APP_FILTER_DIR));
  s.driverFilesDir = withoutSlash(option("driver-directory", numOptions, options, VORN_APP_DRIVER_FILES_DIR));
  s.ppdFile = option("ppd-file", numOptions, options, VORN_APP_PPD_FILE);
  return s;
}

const AppSettings& appSettings() { return current; }

void setAppSettings(const AppSettings& settings) { current = settings; }
