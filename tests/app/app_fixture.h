// The printer application running for a test: the built vornlaser-app on a
// free loopback port with a temporary state directory, the driver's stages
// of the build, and ipptool as the client.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "process.h"

namespace apptest {

// One attribute of a request: its ipptool type, name and value ("keyword", "sides", "one-sided").
struct Attribute {
  std::string type, name, value;
};

class PrinterApp {
 public:
  // Lays out the state, filter and driver directories and starts the server;
  // throws when it does not answer.
  PrinterApp();
  ~PrinterApp();
  PrinterApp(const PrinterApp&) = delete;
  PrinterApp& operator=(const PrinterApp&) = delete;

  int port() const { return port_; }
  std::string systemUri() const;
  std::string printerUri(const std::string& printer) const;
  std::string stateDir() const { return dir_.path() + "/state"; }
  std::string workspace() const { return stateDir() + "/driver/tmp/printfiles/"; }
  std::string printLog() const { return stateDir() + "/driver/ravlen_print_log"; }
  std::string logText() const;

  // Adds a printer with the KR730DN driver, as a user does: "vornlaser-app add".
  void addPrinter(const std::string& printer, const std::string& deviceUri);
  // Print-Job of file; the job id, 0 when the request failed.
  int submit(const std::string& printer, const std::string& file, const std::string& format,
             const std::vector<Attribute>& jobAttributes = {});
  int cancel(const std::string& printer, int job);
  // The job's state keyword (pending, processing, completed, aborted, canceled...).
  std::string jobState(const std::string& printer, int job);
  // The job's job-state-message, the last status text of its stages.
  std::string jobMessage(const std::string& printer, int job);
  // Waits until the job has ended (completed, aborted or canceled); its state.
  std::string waitJobEnd(const std::string& printer, int job, int timeoutSeconds = 180);
  // printer-state-reasons as ipptool shows them ("none", "media-jam-error", ...).
  std::string printerReasons(const std::string& printer);
  // printer-up-time in seconds (0 in the printer's first second).
  long printerUpTime(const std::string& printer);

  // Runs an ipptool test file against uri with -d definitions; its output.
  e2e::CommandResult ipptool(const std::vector<std::string>& options, const std::string& uri,
                             const std::string& testText);

 private:
  std::string attribute(const std::string& uri, const std::string& operation, const std::string& name,
                        const std::string& extra = "");
  e2e::ScratchDir dir_{"vorn-app-"};
  int port_ = 0;
  std::unique_ptr<e2e::Child> server_;
  int requests_ = 0;
};

// The values of the column named in ipptool's CSV output (-c), first row.
std::string csvValue(const std::string& output, const std::string& column);

// The job id the stages printed the last job of the print log as (0 when none).
int lastStageJobId(const std::string& printLog);

}  // namespace apptest
