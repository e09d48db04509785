#include "private_cups.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace e2e {
namespace {

const char* const kFilters[] = {VORN_RIPSTAGE, VORN_CODESTAGE, VORN_SENDSTAGE};
const char* const kMimeFiles[] = {"vornlaser.types", "vornlaser.convs"};

// The message catalogs that the .drv names on its `#po` lines, beside it.
const std::vector<std::string>& drvCatalogs() {
  static const std::vector<std::string> names = [] {
    const std::string drv = readFile(VORN_DRV);
    const std::regex po("(^|\n)#po +\\S+ +\"([^\"]+)\"");
    std::vector<std::string> found;
    for (std::sregex_iterator m(drv.begin(), drv.end(), po), end; m != end; ++m) found.push_back((*m)[2]);
    return found;
  }();
  return names;
}

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  const auto e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

int freePort() {
  // The kernel picks a free port for a throw-away listener; cupsd takes it
  // over a moment later (a clash only makes cupsd fail to start: retried).
  const CommandResult r = run({"python3", "-c",
                               "import socket;s=socket.socket();s.bind(('127.0.0.1',0));print(s.getsockname()[1])"});
  return std::atoi(r.output.c_str());
}

// Job ids key the job channel: every scheduler of a test run starts its ids
// in a range of its own, well above the ids of a desktop's scheduler.
int firstJobId() {
  static int schedulers = 0;
  return 100000 + static_cast<int>(getpid() % 20000) * 1000 + 100 * (schedulers++ % 10);
}

const char* kIppJob = R"({
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri job-uri $uri
  ATTR keyword requested-attributes job-state
  STATUS successful-ok
  DISPLAY job-state
}
)";

const char* kIppPrinter = R"({
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes printer-state-reasons,printer-state-message
  STATUS successful-ok
  DISPLAY printer-state-reasons
  DISPLAY printer-state-message
}
)";

const char* kIppFormats = R"({
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes document-format-supported
  STATUS successful-ok
  DISPLAY document-format-supported
}
)";

// Links every entry of the directory from into the directory to, except the
// driver's own files and the names in also (those the caller lays out itself).
void linkEntries(const std::string& from, const std::string& to, const std::vector<std::string>& also = {}) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    if (isDriverFile(name) || std::find(also.begin(), also.end(), name) != also.end()) continue;
    fs::create_symlink(entry.path(), to + "/" + name);
  }
}

}  // namespace

SystemCups SystemCups::ofThisMachine() {
  return {trimmed(run({"cups-config", "--serverbin"}).output), trimmed(run({"cups-config", "--datadir"}).output)};
}

bool isDriverFile(const std::string& name) {
  for (const char* filter : kFilters)
    if (name == fs::path(filter).filename().string()) return true;
  for (const char* mime : kMimeFiles)
    if (name == mime) return true;
  for (const std::string& catalog : drvCatalogs())
    if (name == catalog) return true;
  return name == fs::path(VORN_DRV).filename().string();
}

std::string samplePath(const std::string& name) { return std::string(VORN_SAMPLES_DIR) + "/" + name; }

PrivateCups::PrivateCups(const SystemCups& system) {
  for (const char* d : {"root", "spool/tmp", "cache", "state", "log"}) fs::create_directories(root() + "/" + d);
  layOutServerBin(system);
  layOutDataDir(system);
  layOutInstallTree();
  writeFile(root() + "/job.test", kIppJob);
  writeFile(root() + "/printer.test", kIppPrinter);
  writeFile(root() + "/formats.test", kIppFormats);
  setenv("CUPS_SERVER", (root() + "/cups.sock").c_str(), 1);
  for (int attempt = 0; attempt < 3 && !cupsd_; ++attempt) {
    port_ = freePort();
    writeConfiguration();
    cupsd_ = std::make_unique<Child>(
        std::vector<std::string>{"cupsd", "-f", "-c", root() + "/root/cupsd.conf", "-s", root() + "/root/cups-files.conf"},
        root() + "/log/cupsd.out");
    const bool up = waitFor([] { return run({"lpstat", "-r"}, 5).output.find("is running") != std::string::npos; }, 15);
    if (!up) cupsd_.reset();
  }
  if (!cupsd_) throw std::runtime_error("private cupsd did not start; see " + root() + "/log");
}

PrivateCups::~PrivateCups() {
  cupsd_.reset();
  unsetenv("CUPS_SERVER");
}

void PrivateCups::layOutServerBin(const SystemCups& system) {
  // ServerBin: the system's backends, helpers and filters, plus copies of the
  // driver's filters (in place of any the machine has installed); owned by the
  // one who runs the tests (root in CI) and writable by nobody else, as cupsd
  // demands of filters.
  const std::string bin = root() + "/bin";
  linkEntries(system.serverBin, bin, {"filter"});
  linkEntries(system.serverBin + "/filter", bin + "/filter");
  for (const char* filter : kFilters) {
    const std::string target = bin + "/filter/" + fs::path(filter).filename().string();
    fs::copy_file(filter, target);
    chmod(target.c_str(), 0755);
  }
  for (const char* mime : kMimeFiles)
    fs::copy_file(std::string(VORN_PACKAGING_DIR) + "/" + mime, root() + "/root/" + mime);
}

void PrivateCups::layOutDataDir(const SystemCups& system) {
  // DataDir: the system's data, with the driver's MIME files (they are in
  // ServerRoot) and .drv taken from the build, so that `lpinfo -m` lists the
  // driver as an installed one is listed.
  const std::string data = root() + "/data";
  linkEntries(system.dataDir, data, {"drv", "mime"});
  if (fs::is_directory(system.dataDir + "/drv")) linkEntries(system.dataDir + "/drv", data + "/drv");
  if (fs::is_directory(system.dataDir + "/mime")) linkEntries(system.dataDir + "/mime", data + "/mime");
  fs::create_directories(data + "/drv");
  fs::copy_file(VORN_DRV, data + "/drv/" + fs::path(VORN_DRV).filename().string());
  for (const std::string& catalog : drvCatalogs())
    fs::copy_file(fs::path(VORN_DRV).parent_path() / catalog, data + "/drv/" + catalog);
}

void PrivateCups::layOutInstallTree() {
  // The install tree as `cmake --install` lays it out, in the scratch directory.
  const std::string tree = installDir();
  fs::create_directories(tree);
  if (fs::is_directory(VORN_WATERMARK_DIR)) fs::copy(VORN_WATERMARK_DIR, tree + "WaterMark", fs::copy_options::recursive);
  fs::copy_file(VORN_CANCEL_PROGRAM, tree + "ravlen_cancel_job");
  const CommandResult r = run({"cmake", "-DVORN_TREE=" + tree, "-DVORN_FILTER_USER=lp", "-P",
                               std::string(VORN_PACKAGING_DIR) + "/install_tree.cmake"});
  if (r.status != 0) throw std::runtime_error("install tree: " + r.output);
}

void PrivateCups::writeConfiguration() {
  const std::string& t = root();
  std::ostringstream files;
  files << "ServerRoot " << t << "/root\n"
        << "ServerBin " << t << "/bin\n"
        << "DataDir " << t << "/data\n"
        << "RequestRoot " << t << "/spool\n"
        << "TempDir " << t << "/spool/tmp\n"
        << "CacheDir " << t << "/cache\n"
        << "StateDir " << t << "/state\n"
        << "AccessLog " << t << "/log/access_log\n"
        << "ErrorLog " << t << "/log/error_log\n"
        << "PageLog " << t << "/log/page_log\n"
        << "Printcap " << t << "/printcap\n"
        << "FileDevice No\n"
        << "SetEnv VORNLASER_INSTALL_DIR " << installDir() << "\n";
  writeFile(t + "/root/cups-files.conf", files.str());
  std::ostringstream conf;
  conf << "LogLevel debug\nMaxLogSize 0\n"
       << "Listen 127.0.0.1:" << port_ << "\n"
       << "Listen " << t << "/cups.sock\n"
       << "Browsing No\nDefaultShared No\nWebInterface No\nPreserveJobHistory Yes\n"
       << "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
       << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
  writeFile(t + "/root/cupsd.conf", conf.str());
  if (!fs::exists(t + "/cache/job.cache"))
    writeFile(t + "/cache/job.cache", "NextJobId " + std::to_string(firstJobId()) + "\n");
}

void PrivateCups::addQueue(const std::string& queue, int port, const std::string& model) {
  const std::string uri = "socket://127.0.0.1:" + std::to_string(port) + "/?snmp=false&contimeout=10&waiteof=false";
  const CommandResult r = run({"lpadmin", "-p", queue, "-E", "-v", uri, model.empty() ? "-P" : "-m",
                               model.empty() ? VORN_PPD : model, "-o", "printer-error-policy=abort-job"});
  lastOutput_ = r.output;
  if (r.status != 0) throw std::runtime_error("lpadmin: " + r.output);
}

std::string PrivateCups::listedModel(const std::string& makeAndModel) {
  // Each line of `lpinfo -m` is the PPD's name, a space and its make and model.
  const CommandResult r = run({"lpinfo", "-m"}, 120);
  lastOutput_ = r.output;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    if (space != std::string::npos && line.substr(space + 1) == makeAndModel) return line.substr(0, space);
  }
  return "";
}

int PrivateCups::print(const std::string& queue, const std::string& file, const std::vector<std::string>& lpOptions) {
  std::vector<std::string> argv{"lp", "-d", queue};
  argv.insert(argv.end(), lpOptions.begin(), lpOptions.end());
  argv.push_back(file);
  const CommandResult r = run(argv);
  lastOutput_ = r.output;
  std::smatch m;
  const std::regex id("request id is .*-([0-9]+) ");
  return std::regex_search(r.output, m, id) ? std::atoi(m[1].str().c_str()) : 0;
}

bool PrivateCups::waitIdle(const std::string& queue, int timeoutSeconds) {
  // lpstat lists the jobs that have not ended; the queue is idle when it lists none.
  return waitFor(
      [&] {
        const CommandResult r = run({"lpstat", "-W", "not-completed", "-o", queue}, 30);
        lastOutput_ = r.output;
        return r.status == 0 && trimmed(r.output).empty();
      },
      timeoutSeconds);
}

// Values of the attributes that the ipptool test file displays, as CSV rows
// after the header row.
std::string PrivateCups::ipp(const std::string& resource, const std::string& testFile, const std::string& target) {
  const std::string uri = "ipp://127.0.0.1:" + std::to_string(port_) + resource + target;
  const std::string out = run({"ipptool", "-c", "-T", "10", uri, root() + "/" + testFile}).output;
  const auto header = out.find('\n');
  return header == std::string::npos ? std::string() : trimmed(out.substr(header + 1));
}

std::string PrivateCups::jobState(int job) { return ipp("/jobs/", "job.test", std::to_string(job)); }

std::string PrivateCups::printerStatus(const std::string& queue) {
  return run({"lpstat", "-p", queue, "-l"}).output;
}

std::string PrivateCups::printerReasons(const std::string& queue) {
  return ipp("/printers/", "printer.test", queue);
}

std::string PrivateCups::printerAlerts(const std::string& queue) {
  std::istringstream status(run({"lpstat", "-l", "-p", queue}).output);
  for (std::string line; std::getline(status, line);)
    if (line.find("Alerts:") != std::string::npos) return trimmed(line);
  return std::string();
}

std::string PrivateCups::documentFormats(const std::string& queue) {
  return ipp("/printers/", "formats.test", queue);
}

std::string PrivateCups::jobLog(int job) {
  std::istringstream log(readFile(errorLog()));
  const std::string tag = "[Job " + std::to_string(job) + "]";
  std::string lines;
  for (std::string line; std::getline(log, line);)
    if (line.find(tag) != std::string::npos) lines += line + "\n";
  return lines;
}

std::string PrivateCups::jobDigest(int job) {
  std::istringstream log(jobLog(job));
  std::vector<std::string> all;
  std::string digest = "job " + std::to_string(job) + " in " + errorLog() + ":\n";
  for (std::string line; std::getline(log, line);) {
    if (line.find("STATE: -") != std::string::npos) continue;
    all.push_back(line);
    if (line.find(") exited") != std::string::npos || line.find("crashed") != std::string::npos ||
        line.find("LoopEndOfPage") != std::string::npos || line.find("Ghostscript child") != std::string::npos)
      digest += line + "\n";
  }
  digest += "...\n";
  for (std::size_t i = all.size() > 15 ? all.size() - 15 : 0; i < all.size(); ++i) digest += all[i] + "\n";
  return digest;
}

}  // namespace e2e
