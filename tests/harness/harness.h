// The test harness: paths of the build, temporary directories and install
// directories, the printer simulator as an owned object, and one print job run
// the way cupsd runs it (filters chained by pipes, the back channel and the
// side channel on descriptors 3 and 4, a real CUPS backend or a stand-in).
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness_process.h"
#include "harness_time.h"
#include "page_image.h"

// Every timeoutSeconds below is stretched by testTimeScale() (harness_time.h).

// ---- Paths -----------------------------------------------------------------

// The build directory: VORN_BUILD_DIR from the environment when set, else the
// build directory the harness itself was built in.
std::string buildDir();
// A path under the build directory.
std::string buildPath(const std::string& relative);
// A program of the build: "sendstage", "codestage", "ripstage", "printer_sim",
// "ravlen_cancel_job", or the harness's own "harness_usb_backend" and
// "harness_probe_filter".
std::string programPath(const std::string& name);

// ---- Temporary directories ---------------------------------------------------

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "vorn-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path()/name
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A temporary install directory for VORNLASER_INSTALL_DIR: it holds
// "tmp/printfiles/" and the two state files, empty.
class TestInstall {
 public:
  TestInstall();
  // The install directory, ending with "/".
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + name; }
  std::string workspace() const { return dir_ + "tmp/printfiles/"; }
  std::string printerStateFile() const { return path("PrinterState_ravlen"); }
  std::string duplexFlagFile() const { return path("duplexFlagInfo_ravlen"); }
  std::string printLog() const { return path("ravlen_print_log"); }
  // Links the built cancel program into the install directory; false when it is not built.
  bool installCancelProgram() const;
  // Environment entries for the stages: VORNLASER_INSTALL_DIR=dir().
  std::vector<std::string> env() const;

 private:
  TempDir root_;
  std::string dir_;
};

// Whole file as text ("" when it cannot be read); its lines without newlines.
std::string readTextFile(const std::string& path);
std::vector<std::string> readLines(const std::string& path);
bool writeTextFile(const std::string& path, const std::string& text);
// Runs a program (looked up in PATH) with its arguments and waits for it: its
// exit status, or -1 when it could not start or did not exit normally.
int runProgram(const std::vector<std::string>& args);

// ---- The printer simulator ------------------------------------------------------

using PbmImage = printersim::Bitmap;

struct SimulatorOptions {
  std::string outDir;   // empty: a temporary directory owned by the simulator object
  std::string script;   // script text (rules one per line); empty for none
  int ppm = 0;          // pages per minute; 0 prints in no time
  int connections = 1;  // connections to serve before it exits; 0 = no limit
};

// printer_sim running on an ephemeral port of 127.0.0.1 for the life of the object.
class PrinterSimulator {
 public:
  // Starts it and waits for its port; throws std::runtime_error on failure.
  explicit PrinterSimulator(const SimulatorOptions& options = {});
  PrinterSimulator(const std::string& script, int connections = 1, int ppm = 0);
  ~PrinterSimulator();
  PrinterSimulator(const PrinterSimulator&) = delete;
  PrinterSimulator& operator=(const PrinterSimulator&) = delete;

  int port() const { return port_; }
  // "socket://127.0.0.1:<port>/?snmp=false&contimeout=10&waiteof=false"
  std::string socketUri() const;
  const std::string& outDir() const { return outDir_; }

  // Ends it with SIGTERM (its files complete) and waits; repeated calls do nothing.
  void stop();
  // Waits for it to exit by itself (after its connections); true when it did.
  bool waitExit(double timeoutSeconds);
  // How it ended, once stop() or waitExit() saw it end.
  const ProcessResult& exitResult() const { return process_.result(); }

  // The transcript as it stands, whole and as lines.
  std::string transcript() const;
  std::vector<std::string> transcriptLines() const;
  // The "> " lines, the "< " lines and the "# " lines, without their prefix.
  std::vector<std::string> commands() const;
  std::vector<std::string> replies() const;
  std::vector<std::string> notes() const;
  // Waits until a transcript line contains text (while it runs); true when one does.
  bool waitForTranscript(const std::string& text, double timeoutSeconds) const;
  // The decoded black-plane pages (page-NNN.pbm), in page order; a page that
  // could not be decoded has none (its note says why). Complete once stopped.
  std::vector<std::string> pages() const;
  // Reads a raw PBM; throws std::runtime_error when it cannot.
  static PbmImage readPbm(const std::string& path);

 private:
  void start(const SimulatorOptions& options);
  std::vector<std::string> linesWithPrefix(const std::string& prefix) const;

  std::unique_ptr<TempDir> ownDir_;
  std::string outDir_;
  int port_ = 0;
  ChildProcess process_;
};

// ---- One print job ---------------------------------------------------------------

enum class ConnectionKind { Socket, Usb };

struct JobSpec {
  std::vector<std::string> filters;  // program paths, in chain order
  std::string document;              // the first filter's standard input; empty: /dev/null
  bool documentAsArgument = false;   // instead: its path as the first filter's seventh argument
  ConnectionKind connection = ConnectionKind::Socket;
  const PrinterSimulator* printer = nullptr;  // where the backend delivers the job (required)
  // The filters' environment: PATH (this process's), TMPDIR (a directory of the
  // harness), LANG=C, PRINTER (the queue), DEVICE_URI, PPD, VORNLASER_INSTALL_DIR, then env.
  const TestInstall* install = nullptr;       // sets VORNLASER_INSTALL_DIR when given
  std::string ppd;                            // PPD; empty: not set
  std::vector<std::string> env;               // more "NAME=value" for the filters (they win); "NAME" unsets
  std::string workDir;                        // filters' working directory; empty: a temporary one
  // The CUPS filter arguments.
  std::string queue = "VORN-KR730DN";
  std::string jobId = "1";
  std::string user = "tester";
  std::string title = "harness job";
  std::string copies = "1";
  std::string options;
};

struct JobResult {
  std::vector<ProcessResult> filters;  // in chain order
  ProcessResult backend;
  bool timedOut = false;  // something was still running at the deadline and was killed
};

class JobHarness {
 public:
  JobHarness() = default;
  ~JobHarness();
  JobHarness(const JobHarness&) = delete;
  JobHarness& operator=(const JobHarness&) = delete;

  // Starts the filters and the backend; throws std::runtime_error on failure
  // (also when a program is missing, for example not built).
  void start(const JobSpec& spec);
  // Waits for the filters and the backend; at the deadline kills what is left.
  JobResult wait(double timeoutSeconds);
  // Sends a signal to every running filter's process group, as cupsd cancels a job.
  void signalJob(int sig);
  // Process ids of the filters, in chain order.
  std::vector<pid_t> filterPids() const;

  // Every complete line on the status pipe so far (filters and backend), thread-safe.
  std::vector<std::string> stderrLines() const;
  // Waits until a status line contains text; true when one does.
  bool waitForLine(const std::string& text, double timeoutSeconds) const;

 private:
  void readStatus(int fd, int wakeFd);
  void stopReader();
  void killAll();
  void killStragglers();

  std::unique_ptr<TempDir> tempDir_;
  std::vector<ChildProcess> filters_;
  ChildProcess backend_;
  std::thread reader_;
  Fd wake_;
  mutable std::mutex mutex_;
  mutable std::condition_variable lineAdded_;
  std::vector<std::string> lines_;
  bool readerDone_ = false;
};
