/*
 * Runs the built application as a child process on a loopback port and talks to it with the
 * ipptool command. The constructor lays out the directories and returns only once the server has
 * answered a request. After that submit(), attribute() and cancel() build the text of an IPP
 * request, ipptool() writes it to a file and runs it, and csvValue() picks the wanted value out of
 * the CSV output. The job and printer queries are built on attribute(). Files are kept under one
 * scratch directory, and the port and the request counter are the state the requests share.
 */
#include "app_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "harness.h"

#ifndef VORN_APP
#error "VORN_APP must name the built app"
#endif

namespace apptest {
namespace {

// Binding to port 0 lets the system choose an unused port, which the script prints. The socket is
// closed when the script exits, so another process can take the port before the server binds it;
// the constructor's retries cover that.
int freePort() {
  const e2e::CommandResult r = e2e::run({"python3", "-c",
                                         "import socket;s=socket.socket();s.bind(('127.0.0.1',0));"
                                         "print(s.getsockname()[1])"});
  return std::atoi(r.output.c_str());
}

void link(const std::string& target, const std::string& path) {
  std::filesystem::create_symlink(target, path);
}

// Splits at commas outside double quotes and drops the quotes: a,"b,c" gives the two fields a and
// b,c. The last field has no comma behind it and is added after the loop, so an empty line gives
// one empty field.
std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

}  // namespace

// The first line that has the column among its fields counts as the header, and the line after it
// as the values; lines before it are skipped. With "job-id,job-state" over "7,completed",
// job-state is field 1 and gives "completed". A missing column, row or field gives an empty
// string, which callers that want a number turn into 0.
std::string csvValue(const std::string& output, const std::string& column) {
  std::istringstream in(output);
  std::string header, values;
  while (std::getline(in, header)) {
    const std::vector<std::string> names = csvFields(header);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] != column) continue;
      if (!std::getline(in, values)) return "";
      const std::vector<std::string> fields = csvFields(values);
      return i < fields.size() ? fields[i] : "";
    }
  }
  return "";
}

int lastStageJobId(const std::string& printLog) {
  const std::string text = readTextFile(printLog);
  const std::string label = "任务编号：";
  const std::size_t at = text.rfind(label);
  // The label is multi-byte text, but size() counts bytes just as find positions do, so the sum
  // lands right behind it. atoi then stops at the first character that is no digit.
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + label.size());
}

PrinterApp::PrinterApp() {
  const std::string filters = dir_.path() + "/filters", driver = dir_.path() + "/driver";
  std::filesystem::create_directories(filters);
  std::filesystem::create_directories(driver);
  for (const char* stage : {"ripstage", "codestage", "sendstage"}) link(programPath(stage), filters + "/" + stage);
  for (const char* prefilter : {"pdftopdf", "pstops"}) link(std::string("/usr/lib/cups/filter/") + prefilter, filters + "/" + prefilter);
  link(programPath("ravlen_cancel_job"), driver + "/ravlen_cancel_job");
  link(buildPath("WaterMark"), driver + "/WaterMark");

  // A server that did not answer is dropped at the end of the pass, which makes server_ null again
  // and lets the loop try a new port, three times at most.
  for (int attempt = 0; attempt < 3 && !server_; ++attempt) {
    port_ = freePort();
    server_ = std::make_unique<e2e::Child>(
        std::vector<std::string>{"env", "XDG_RUNTIME_DIR=" + dir_.path(), VORN_APP, "server",
                                 "-o", "state-directory=" + stateDir(),
                                 "-o", "server-port=" + std::to_string(port_),
                                 "-o", "listen-hostname=127.0.0.1",
                                 "-o", "server-options=no-tls",
                                 "-o", "filter-directory=" + filters,
                                 "-o", "driver-directory=" + driver,
                                 "-o", std::string("ppd-file=") + VORN_PPD,
                                 "-o", "log-level=debug",
                                 "-o", "log-file=" + dir_.path() + "/app.log"},
        dir_.path() + "/app.out");
    // A started process is not yet a listening one, so a small request is repeated until ipptool
    // exits with 0, for up to 30 seconds.
    const bool up = e2e::waitFor(
        [&] { return ipptool({}, systemUri(), "{\nOPERATION Get-System-Attributes\nGROUP operation-attributes-tag\n"
                                              "ATTR charset attributes-charset utf-8\n"
                                              "ATTR naturalLanguage attributes-natural-language en\n"
                                              "ATTR uri system-uri $uri\nSTATUS successful-ok\n}\n")
                         .status == 0; },
        30);
    if (!up) server_.reset();
  }
  if (!server_) throw std::runtime_error("vornlaser-app did not come up: " + readTextFile(dir_.path() + "/app.out"));
}

PrinterApp::~PrinterApp() {
  // Members are destroyed after this body, so the server is stopped while its scratch directory
  // still exists.
  if (server_) server_->stop();
}

std::string PrinterApp::systemUri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/system"; }

std::string PrinterApp::printerUri(const std::string& printer) const {
  return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/" + printer;
}

std::string PrinterApp::logText() const { return readTextFile(dir_.path() + "/app.log"); }

void PrinterApp::addPrinter(const std::string& printer, const std::string& deviceUri) {
  const e2e::CommandResult r = e2e::run({VORN_APP, "add", "-d", printer, "-v", deviceUri, "-m", "vorn_kr730dn",
                                         "-u", systemUri()});
  // The command's output goes into the exception, so a test ends here with the reason instead of
  // printing to a printer that was never added.
  if (r.status != 0) throw std::runtime_error("vornlaser-app add: " + r.output);
}

e2e::CommandResult PrinterApp::ipptool(const std::vector<std::string>& options, const std::string& uri,
                                       const std::string& testText) {
  // The counter gives each request a file of its own, so earlier requests stay readable in the
  // scratch directory while it lasts.
  const std::string file = dir_.path() + "/request-" + std::to_string(++requests_) + ".test";
  e2e::writeFile(file, testText);
  // csvValue() depends on -c, which selects CSV output. Options have to stand before the URI and
  // the test file on ipptool's command line.
  std::vector<std::string> argv{"ipptool", "-c", "-T", "30"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(uri);
  argv.push_back(file);
  return e2e::run(argv, 120);
}

int PrinterApp::submit(const std::string& printer, const std::string& file, const std::string& format,
                       const std::vector<Attribute>& jobAttributes) {
  std::string test =
      "{\nOPERATION Print-Job\nGROUP operation-attributes-tag\nATTR charset attributes-charset utf-8\n"
      "ATTR naturalLanguage attributes-natural-language en\nATTR uri printer-uri $uri\n"
      "ATTR name requesting-user-name tester\nATTR name job-name $job_name\n"
      "ATTR mimeMediaType document-format " + format + "\n";
  // The job group has to follow the operation group and is opened only when it gets attributes.
  // ipptool itself replaces $uri, $job_name and $filename, the last two from the -d and -f options
  // below.
  if (!jobAttributes.empty()) test += "GROUP job-attributes-tag\n";
  for (const Attribute& a : jobAttributes) test += "ATTR " + a.type + " " + a.name + " " + a.value + "\n";
  test += "FILE $filename\nSTATUS successful-ok\nDISPLAY job-id\n}\n";
  const std::string name = std::filesystem::path(file).filename();
  const e2e::CommandResult r = ipptool({"-d", "job_name=" + name, "-f", file}, printerUri(printer), test);
  return std::atoi(csvValue(r.output, "job-id").c_str());
}

// The same name is requested, displayed and looked up as the CSV column. The text in extra lands
// inside the operation group, so it must consist of whole ATTR lines, each ending in a newline.
std::string PrinterApp::attribute(const std::string& uri, const std::string& operation, const std::string& name,
                                  const std::string& extra) {
  const std::string test = "{\nOPERATION " + operation +
                           "\nGROUP operation-attributes-tag\nATTR charset attributes-charset utf-8\n"
                           "ATTR naturalLanguage attributes-natural-language en\nATTR uri printer-uri $uri\n" +
                           extra + "ATTR keyword requested-attributes " + name + "\nSTATUS successful-ok\nDISPLAY " +
                           name + "\n}\n";
  return csvValue(ipptool({}, uri, test).output, name);
}

// Returns ipptool's exit status, so 0 means the cancellation was accepted. The user name is the
// one submit() sends, which makes the request come from the job's owner.
int PrinterApp::cancel(const std::string& printer, int job) {
  const std::string test =
      "{\nOPERATION Cancel-Job\nGROUP operation-attributes-tag\nATTR charset attributes-charset utf-8\n"
      "ATTR naturalLanguage attributes-natural-language en\nATTR uri printer-uri $uri\n"
      "ATTR integer job-id " + std::to_string(job) + "\nATTR name requesting-user-name tester\n"
      "STATUS successful-ok\n}\n";
  return ipptool({}, printerUri(printer), test).status;
}

std::string PrinterApp::jobState(const std::string& printer, int job) {
  return attribute(printerUri(printer), "Get-Job-Attributes", "job-state",
                   "ATTR integer job-id " + std::to_string(job) + "\n");
}

std::string PrinterApp::jobMessage(const std::string& printer, int job) {
  return attribute(printerUri(printer), "Get-Job-Attributes", "job-state-message",
                   "ATTR integer job-id " + std::to_string(job) + "\n");
}

std::string PrinterApp::waitJobEnd(const std::string& printer, int job, int timeoutSeconds) {
  // Declared outside the lambda so that the last state polled survives the wait. On a timeout that
  // is a state such as "processing", and callers notice it only by comparing the result.
  std::string state;
  e2e::waitFor([&] {
    state = jobState(printer, job);
    return state == "completed" || state == "aborted" || state == "canceled";
  }, timeoutSeconds);
  return state;
}

std::string PrinterApp::printerReasons(const std::string& printer) {
  return attribute(printerUri(printer), "Get-Printer-Attributes", "printer-state-reasons");
}

long PrinterApp::printerUpTime(const std::string& printer) {
  // An empty answer also becomes 0, so 0 alone does not prove that the printer replied.
  return std::atol(attribute(printerUri(printer), "Get-Printer-Attributes", "printer-up-time").c_str());
}

}  // namespace apptest
