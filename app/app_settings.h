// Where the printer application keeps its state and finds the driver.
//
// The server's "-o NAME=VALUE" options choose them (see the usage text):
//   state-directory  the app's own directory: the state file, the driver tree
//                    (workspace, printer state files, print log) and, unless
//                    spool-directory is given, the spool;
//   filter-directory where pdftopdf, pstops, ripstage, codestage, sendstage are;
//   driver-directory where ravlen_cancel_job and the WaterMark images are;
//   ppd-file         the driver's PPD, whose choices the stages read.
// Without state-directory: $XDG_CONFIG_HOME/vornlaser-app, else
// $HOME/.config/vornlaser-app for a user, /var/lib/vornlaser-app for root.
#pragma once

#include <cups/cups.h>

#include <string>

struct AppSettings {
  std::string stateDir;        // ends without a slash
  std::string stateFile;       // stateDir/vornlaser-app.state
  std::string spoolDir;
  std::string driverTree;      // stateDir/driver/: the stages' install directory
  std::string filterDir;
  std::string driverFilesDir;
  std::string ppdFile;
};

// The settings the options and the environment give. Nothing is created.
AppSettings settingsFromOptions(int numOptions, cups_option_t* options);

// Process-wide: set once by the system callback before the server runs, read
// by the job callbacks.
const AppSettings& appSettings();
void setAppSettings(const AppSettings& settings);
