/*
 * Builds the PAPPL system in one pass, from the options to a server ready to run, and prints the
 * usage text. createAppSystem first prepares the directories and publishes the settings, then
 * creates the system, registers filters and driver, and last loads the saved state. When no state
 * can be loaded, it lists the USB devices and addFoundPrinter adds those that match. Failures
 * before the system exists are reported on standard error, and the caller gets nullptr.
 */
#include "app_system.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app_settings.h"
#include "driver_tree.h"
#include "kr730dn_driver.h"
#include "printer_job.h"

#ifndef VORN_APP_VERSION
#define VORN_APP_VERSION "0.1"
#endif

namespace {

constexpr const char* kAppName = "vornlaser-app";

struct LogLevelName {
  const char* name;
  pappl_loglevel_t level;
};
constexpr LogLevelName kLogLevels[] = {{"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR},
                                       {"warn", PAPPL_LOGLEVEL_WARN},   {"info", PAPPL_LOGLEVEL_INFO},
                                       {"debug", PAPPL_LOGLEVEL_DEBUG}};

// One word of the server-options list. The clear bits are removed before the set bits are added,
// so a row can both switch off a default and switch something on.
struct ServerOption {
  const char* name;
  pappl_soptions_t set;
  pappl_soptions_t clear;
};
constexpr ServerOption kServerOptions[] = {
    {"none", PAPPL_SOPTIONS_NONE, ~pappl_soptions_t{0}},
    {"no-tls", PAPPL_SOPTIONS_NO_TLS, PAPPL_SOPTIONS_WEB_TLS},
    {"no-web-interface", PAPPL_SOPTIONS_NONE, PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG},
    {"web-log", PAPPL_SOPTIONS_WEB_LOG, PAPPL_SOPTIONS_NONE},
    {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST, PAPPL_SOPTIONS_NONE},
};

const char* optionOf(const char* name, int numOptions, cups_option_t* options) {
  return cupsGetOption(name, numOptions, options);
}

// A missing option is fine and leaves the level unspecified, for PAPPL to choose. Text that is not
// exactly one of the names, letter case included, gives false, which stops the start.
bool logLevelOf(const char* text, pappl_loglevel_t& level) {
  level = PAPPL_LOGLEVEL_UNSPEC;
  if (text == nullptr) return true;
  for (const LogLevelName& entry : kLogLevels) {
    if (std::strcmp(text, entry.name) == 0) {
      level = entry.level;
      return true;
    }
  }
  return false;
}

// Starts from the defaults and applies the words from left to right. For "none,web-log" the first
// word empties the set and the second leaves just the web log; for "web-log,none" nothing is left.
// A word that is not in the table changes nothing.
pappl_soptions_t serverOptionsOf(const char* text) {
  pappl_soptions_t result = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG;
  std::string list = text != nullptr ? text : "";
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t comma = list.find(',', start);
    // The last word has no comma after it; taking the end of the list instead makes start pass the
    // end below, which ends the loop.
    if (comma == std::string::npos) comma = list.size();
    const std::string word = list.substr(start, comma - start);
    for (const ServerOption& option : kServerOptions) {
      if (word == option.name) result = (result & ~option.clear) | option.set;
    }
    start = comma + 1;
  }
  return result;
}

// Printers found on USB whose device id names the KR730DN, added on the first start.
bool addFoundPrinter(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* data) {
  // The system comes in as the callback data given to papplDeviceList.
  auto* system = static_cast<pappl_system_t*>(data);
  if (!deviceIdMatches(deviceId)) return false;
  std::string name = deviceInfo != nullptr ? deviceInfo : "KR730DN";
  // Cuts what the device listing adds in parentheses: "Vorn KR730DN (USB)" becomes "Vorn KR730DN".
  const std::size_t paren = name.find(" (");
  if (paren != std::string::npos) name.erase(paren);
  // The id 0 lets PAPPL assign the next printer id. A printer that cannot be created is logged and
  // does not stop the listing.
  if (papplPrinterCreate(system, 0, name.c_str(), kDriverName, deviceId, deviceUri) == nullptr) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "The printer %s (%s) could not be added.", name.c_str(), deviceUri);
  }
  return false;  // go on listing
}

void addDocumentFilters(pappl_system_t* system) {
  for (const DocumentChain& chain : kDocumentChains) {
    // The table row itself is the filter's callback data, so it must live as long as the system.
    // The cast is there because PAPPL takes a plain void pointer; the row is declared const.
    papplSystemAddMIMEFilter(system, chain.format, kPrinterFormat, printDocument,
                             const_cast<DocumentChain*>(&chain));
  }
}

}  // namespace

pappl_system_t* createAppSystem(int numOptions, cups_option_t* options, void* data) {
  (void)data;
  const AppSettings settings = settingsFromOptions(numOptions, options);
  std::string why;
  // Comes before the spool directory, which by default lies inside the state directory made here.
  if (!prepareDriverTree(settings.stateDir, settings.driverTree, settings.driverFilesDir, why)) {
    std::fprintf(stderr, "%s: The state directory cannot be prepared (%s).\n", kAppName, why.c_str());
    return nullptr;
  }
  // mkdir makes the last level alone: for a spool-directory of /a/b/c, /a/b must exist already. A
  // directory that is already there is accepted and keeps its mode; a new one is open to the app's
  // user only.
  if (mkdir(settings.spoolDir.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "%s: The spool directory %s cannot be made: %s.\n", kAppName, settings.spoolDir.c_str(),
                 std::strerror(errno));
    return nullptr;
  }
  // Published only once the directories are there, and before the system exists, so that a job
  // callback cannot see empty settings.
  setAppSettings(settings);

  pappl_loglevel_t level;
  if (!logLevelOf(optionOf("log-level", numOptions, options), level)) {
    std::fprintf(stderr, "%s: Bad log-level value.\n", kAppName);
    return nullptr;
  }
  int port = 0;
  // Port 0, which is also what atoi gives for text that is not a number, leaves the choice to
  // PAPPL.
  if (const char* text = optionOf("server-port", numOptions, options)) port = std::atoi(text);
  const char* logFile = optionOf("log-file", numOptions, options);
  const char* systemName = optionOf("system-name", numOptions, options);
  if (systemName == nullptr) systemName = "Vorn KR730DN";

  pappl_system_t* system = papplSystemCreate(
      serverOptionsOf(optionOf("server-options", numOptions, options)), systemName, port, "_print,_universal",
      settings.spoolDir.c_str(), logFile != nullptr ? logFile : "-", level,
      optionOf("auth-service", numOptions, options), false);
  if (system == nullptr) return nullptr;

  // The mere presence of private-server counts, whatever its value: even "private-server=false"
  // skips the listeners.
  if (optionOf("private-server", numOptions, options) == nullptr) {
    papplSystemAddListeners(system, optionOf("listen-hostname", numOptions, options));
  }
  if (const char* host = optionOf("server-hostname", numOptions, options)) papplSystemSetHostName(system, host);

  // Filters and driver must be registered before the state is loaded below, because loading
  // creates the saved printers again and needs their driver for that.
  addDocumentFilters(system);
  papplSystemSetPrinterDrivers(system, kr730dnDriverCount(), kr730dnDrivers(), kr730dnAutoAdd, kr730dnPrinterCreated,
                               kr730dnDriverCallback, system);
  papplSystemSetFooterHTML(system, "VORN KR730DN printer application, on the vornlaser driver.");
  static pappl_version_t version = {"vornlaser-app", "", VORN_APP_VERSION, {0, 1, 0, 0}};
  papplSystemSetVersions(system, 1, &version);
  // The save callback keeps a bare pointer to this text and uses it long after this function has
  // returned, so the string is static and must not be changed while the system lives.
  static std::string stateFile;
  stateFile = settings.stateFile;
  papplSystemSetSaveCallback(system, reinterpret_cast<pappl_save_cb_t>(papplSystemSaveState),
                             const_cast<char*>(stateFile.c_str()));

  // Loading fails on a first start, when there is no state file yet. Only then are the DNS-SD name
  // set from the options and the USB printers added; later starts take both from the saved state,
  // so a deleted printer does not come back by itself.
  if (!papplSystemLoadState(system, stateFile.c_str())) {
    papplSystemSetDNSSDName(system, systemName);
    papplDeviceList(PAPPL_DEVTYPE_USB, addFoundPrinter, system, papplLogDevice, system);
  }
  return system;
}

// The text is a printf format with two places for the program name, so a percent sign added to it
// must be doubled. The option names listed must stay in step with those that createAppSystem and
// settingsFromOptions look up.
void printAppUsage(void* data) {
  (void)data;
  std::printf(
      "Usage: %s SUB-COMMAND [OPTIONS] [FILENAME]\n"
      "       %s [OPTIONS] [FILENAME]\n"
      "\n"
      "Sub-commands:\n"
      "  add PRINTER      Add a printer (-d PRINTER -v DEVICE-URI -m vorn_kr730dn).\n"
      "  autoadd          Add every KR730DN found on USB.\n"
      "  cancel           Cancel one or more jobs.\n"
      "  default          Set the default printer.\n"
      "  delete           Delete a printer.\n"
      "  devices          List the printers found.\n"
      "  drivers          List the drivers.\n"
      "  jobs             List the jobs.\n"
      "  modify           Change a printer.\n"
      "  options          List the options of a printer.\n"
      "  printers         List the printers.\n"
      "  server           Run the server.\n"
      "  shutdown         Stop a running server.\n"
      "  status           Show the server's status.\n"
      "  submit           Print files.\n"
      "\n"
      "Options:\n"
      "  --help           Show this help.\n"
      "  --version        Show the program version.\n"
      "  -a               Cancel all jobs (cancel).\n"
      "  -d PRINTER       The printer.\n"
      "  -h HOST[:PORT]   The server to talk to.\n"
      "  -j JOB-ID        The job (cancel).\n"
      "  -m DRIVER-NAME   The driver (add): vorn_kr730dn.\n"
      "  -n COPIES        The number of copies (submit).\n"
      "  -o NAME=VALUE    An option, see below.\n"
      "  -t TITLE         The title (submit).\n"
      "  -u URI           The printer's or the system's IPP URI.\n"
      "  -v DEVICE-URI    The printer's device: socket://HOST[:PORT] or usb://...\n"
      "\n"
      "Server options (server -o NAME=VALUE):\n"
      "  state-directory=DIR   The app's state: its state file, the print log,\n"
      "                        the printer state files and the job workspace\n"
      "                        (default $XDG_CONFIG_HOME/vornlaser-app, else\n"
      "                        $HOME/.config/vornlaser-app, as root /var/lib/vornlaser-app).\n"
      "  spool-directory=DIR   Where jobs are spooled (default STATE-DIRECTORY/spool).\n"
      "  server-port=N         The IPP port (default: the first free from 8000).\n"
      "  listen-hostname=NAME  Listen on this address only (default: every address).\n"
      "  server-hostname=NAME  The host name the server calls itself.\n"
      "  system-name=NAME      The name shown and advertised with DNS-SD.\n"
      "  log-file=FILE         The log (default standard error).\n"
      "  log-level=LEVEL       fatal, error, warn, info or debug.\n"
      "  server-options=LIST   none, no-tls, no-web-interface, web-log, dnssd-host.\n"
      "  filter-directory=DIR  Where pdftopdf, pstops, ripstage, codestage and\n"
      "                        sendstage are (default the CUPS filter directory).\n"
      "  driver-directory=DIR  Where ravlen_cancel_job and WaterMark/ are\n"
      "                        (default the driver's install directory).\n"
      "  ppd-file=FILE         The driver's PPD (default the installed vornlaser.ppd).\n",
      kAppName, kAppName);
}
