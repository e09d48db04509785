// A private CUPS scheduler for the end-to-end tests, with the driver in place:
// its own server root, filter directory, spool, cache, state and logs in a
// scratch directory, listening on 127.0.0.1 and a domain socket only, and a
// driver install tree passed to the filters as VORNLASER_INSTALL_DIR. The
// system's scheduler is never touched.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "process.h"

namespace e2e {

// Where a machine's CUPS keeps its programs (filters, backends, drivers) and
// its data (MIME types, driver information files, ...). The private scheduler
// links to them and lays the build's driver over them, in place of a driver
// that may be installed on the machine.
struct SystemCups {
  std::string serverBin;
  std::string dataDir;
  // The places that cups-config names on this machine.
  static SystemCups ofThisMachine();
};

// The name of a file of the driver that the private scheduler takes from the
// build, never from the machine: the filters, the MIME files, the .drv and
// its message catalogs.
bool isDriverFile(const std::string& name);

class PrivateCups {
 public:
  // Lays out the directories, the install tree and the configuration, starts
  // cupsd and waits until it answers. Throws when it does not come up.
  explicit PrivateCups(const SystemCups& system = SystemCups::ofThisMachine());
  ~PrivateCups();
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  const std::string& root() const { return dir_.path(); }
  std::string installDir() const { return root() + "/install/"; }
  std::string workspace() const { return installDir() + "tmp/printfiles/"; }
  std::string printLog() const { return installDir() + "ravlen_print_log"; }
  std::string errorLog() const { return root() + "/log/error_log"; }

  // A queue printing to the simulator on port, with the driver's PPD file or,
  // when model is given, with the PPD that `lpadmin -m model` picks.
  void addQueue(const std::string& queue, int port, const std::string& model = "");
  // The name that `lpinfo -m` lists for the PPD whose make and model text is
  // makeAndModel; empty when it lists none (see lastOutput()).
  std::string listedModel(const std::string& makeAndModel);
  // Prints file with lp; returns the job id (0 when lp failed, see lastOutput()).
  int print(const std::string& queue, const std::string& file, const std::vector<std::string>& lpOptions);
  // Waits until the queue has no job that is not completed.
  bool waitIdle(const std::string& queue, int timeoutSeconds = 180);
  // The job's state keyword (pending, processing, canceled, aborted, completed...).
  std::string jobState(int job);
  // What `lpstat -p -l` shows for the queue, and the printer's state reasons.
  std::string printerStatus(const std::string& queue);
  std::string printerReasons(const std::string& queue);
  // The "Alerts:" line of lpstat (printer-state-reasons), empty when there is
  // none. Unlike printerReasons() it also shows reasons that are no valid IPP
  // keyword (sendstage's own texts), which make ipptool reject the answer.
  std::string printerAlerts(const std::string& queue);
  // The document formats the queue takes (once its PPD and filters are loaded).
  std::string documentFormats(const std::string& queue);
  // The scheduler's log lines of one job.
  std::string jobLog(int job);
  // What shows where a job went wrong: how each filter ended, the stages'
  // end-of-loop lines and the job's last log lines.
  std::string jobDigest(int job);

  const std::string& lastOutput() const { return lastOutput_; }

 private:
  void layOutServerBin(const SystemCups& system);
  void layOutDataDir(const SystemCups& system);
  void layOutInstallTree();
  void writeConfiguration();
  std::string ipp(const std::string& resource, const std::string& testFile, const std::string& target);

  ScratchDir dir_{"vorn-e2e-"};
  int port_ = 0;
  std::unique_ptr<Child> cupsd_;
  std::string lastOutput_;
};

// Paths of the built programs and the project's data.
std::string samplePath(const std::string& name);

}  // namespace e2e
