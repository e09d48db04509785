/*
 * Runs the ripstage executable as a child process, in the manner of a CUPS filter, and gathers
 * what it leaves behind. SetUp builds the directories and the environment map, start forks and
 * executes with them, and finish waits, ends an overrun and reads back the captured streams for
 * the expect functions to judge. The job id ties together page files, markers and the job channel,
 * which a companion may hold between start and finish. The remaining functions decode raw PPM
 * pages for pixel checks and call a CUPS filter or Ghostscript for inputs and reference pages.
 */
#include "ripstage_program_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <thread>

#include "harness_time.h"

namespace {

// The defaults are A4, 600dpi and shrink1, so a test that wants small pages has to name the other
// choices, as SMALL_PAGES does. Plus90 is the counter-clockwise turn the landscape test compares
// with.
const char* const SMALL_PPD =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
    "*LanguageEncoding: ISOLatin1\n*PCFileName: \"TEST.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(Test)\"\n"
    "*ModelName: \"Test\"\n*ShortNickName: \"Test\"\n*NickName: \"Test\"\n*PSVersion: \"(3010.000) 0\"\n"
    "*LanguageLevel: \"3\"\n*ColorDevice: False\n*DefaultColorSpace: Gray\n*FileSystem: False\n"
    "*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
    "*OpenUI *PageSize/Page Size: PickOne\n*DefaultPageSize: A4\n"
    "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
    "*PageSize Letter/Letter: \"<</PageSize[612 792]>>setpagedevice\"\n*CloseUI: *PageSize\n"
    "*OpenUI *Resolution/Resolution: PickOne\n*DefaultResolution: 600dpi\n*Resolution 600dpi/600 dpi: \"\"\n"
    "*Resolution 200dpi/200 dpi: \"\"\n*CloseUI: *Resolution\n"
    "*OpenUI *ShrinkMode/Shrink: PickOne\n*DefaultShrinkMode: shrink1\n*ShrinkMode shrink1/1: \"\"\n"
    "*ShrinkMode shrink9/9: \"\"\n*CloseUI: *ShrinkMode\n";

// Ends a ripstage that overran its limit, and its Ghostscript child first.
void killRun(pid_t pid) {
  // Children go first because they are found by their parent's pid; once the parent is dead they
  // belong to another process.
  for (pid_t child : childrenOf(pid)) kill(child, SIGKILL);
  kill(pid, SIGKILL);
}

}  // namespace

void RipstageProgram::SetUp() {
  makeDir(inst_);
  makeDir(dir_ / "spool(1)");
  writeFile(inst_ + "/ravlen_cancel_job", "#!/bin/sh\necho \"$@\" >> \"" + cancelLog() + "\"\n", 0755);
  writeFile(dir_ / "test.ppd", SMALL_PPD);
  // This map becomes the child's whole environment, so a test changes or erases entries before it
  // calls start.
  env_ = {{"VORNLASER_INSTALL_DIR", inst_ + "/"},
          {"TMPDIR", spoolDir()},
          {"PPD", dir_ / "test.ppd"},
          {"DEVICE_URI", "socket://192.0.2.1:9100"},
          {"PATH", "/usr/bin:/bin"}};
}

void RipstageProgram::TearDown() {
  // Joins the companion's thread before the channel goes. Just the current id is cleaned up here;
  // a test that moves on to another id removes the earlier channel itself.
  companion_.reset();
  removeJobChannel(jobId_);
}

std::string RipstageProgram::pageFile(int page) const {
  char name[32];
  std::snprintf(name, sizeof name, "-printfile%03d.ppm", page);
  return workspace() + jobText() + name;
}

int RipstageProgram::pageFileCount() const {
  int count = 0;
  std::string prefix = jobText() + "-printfile";
  for (const std::string& name : listDir(workspace())) {
    if (name.rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

// The returned pid has to go to finish, which reaps the process. Exit status 126 means a stream
// could not be opened, 127 that the program could not be executed.
pid_t RipstageProgram::start(const std::string& document, const std::string& options) {
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(document.c_str(), O_RDONLY);
    int out = open((dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<std::string> envText;
    for (const auto& [name, value] : env_) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken after envText is complete, since a growing vector may move its strings.
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string job = jobText();
    // The argument order of a CUPS filter: printer, job, user, title, copies, options. With no
    // file name after them, the document comes from standard input.
    std::vector<std::string> args = {"KR730DN", job, "guest", "report.pdf", "1", options};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(RIPSTAGE_EXE, argv.data(), envp.data());
    _exit(127);
  }
  // Started after the fork, so the thread belongs to the test process; it polls until ripstage has
  // made the channel.
  if (company_) companion_ = std::make_unique<ChannelCompanion>(jobId_);
  return pid;
}

RunResult RipstageProgram::finish(pid_t pid, double limitSeconds) {
  RunResult result;
  int status = 0;
  const auto deadline = deadlineAfter(limitSeconds);
  pid_t got = 0;
  // waitpid has no time limit of its own, hence the polling; 0 means the child is still running.
  while ((got = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (got == 0) {
    ADD_FAILURE() << "ripstage did not end within its limit";
    killRun(pid);
    // Reaps the killed process; got stays 0, so the result reports -1 and not a status.
    waitpid(pid, &status, 0);
  }
  // Held until the process has ended, so that ripstage is not the last user of the channel while
  // it finishes.
  companion_.reset();
  result.exitStatus = got == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readFile(dir_ / "stdout");
  result.err = readFile(dir_ / "stderr");
  return result;
}

std::string RipstageProgram::makeDocument(const std::string& name, const std::string& text) {
  writeFile(dir_ / name, text);
  return dir_ / name;
}

void RipstageProgram::expectNoLeftovers() {
  EXPECT_FALSE(fileExists(marker("ripstage")));
  EXPECT_EQ(readFile(marker("codestage")), "codestage");
  EXPECT_TRUE(listDir(spoolDir()).empty());
}

void RipstageProgram::expectCleanEnd(const RunResult& result) {
  EXPECT_EQ(result.exitStatus, 0);
  // Comparing with an empty list makes a failure print the offending lines.
  EXPECT_EQ(linesStartingWith(result.err, "ERROR:"), std::vector<std::string>{}) << result.err;
  expectNoLeftovers();
}

void RipstageProgram::expectFailedJob(const RunResult& result, const std::string& culprit) {
  EXPECT_EQ(result.exitStatus, 1);
  std::vector<std::string> errors = linesStartingWith(result.err, "ERROR:");
  // Guards errors[0] below; when it fails, this function returns and the leftovers go unchecked.
  ASSERT_EQ(errors.size(), 1u) << result.err;
  EXPECT_NE(errors[0].find(culprit), std::string::npos) << errors[0];
  expectNoLeftovers();
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

bool PpmImage::dark(unsigned column, unsigned row) const {
  // A pixel outside the image counts as light.
  if (column >= width || row >= height) return false;
  std::size_t at = (std::size_t{row} * width + column) * 3;
  // Through unsigned char, because a signed char would turn white (255) into -1 and so into dark.
  // Dark means that the three samples average below 128.
  return at + 2 < pixels.size() &&
         static_cast<unsigned char>(pixels[at]) + static_cast<unsigned char>(pixels[at + 1]) +
                 static_cast<unsigned char>(pixels[at + 2]) <
             3 * 128;
}

// Flips the vertical axis: at 40 dpi on a page 467 pixels high, point (530, 800) falls in column
// 294 and 444 pixels from the bottom, which is row 22.
bool PpmImage::darkAtPoint(double x, double y, unsigned dpi) const {
  double column = x * dpi / 72.0;
  double fromBottom = y * dpi / 72.0;
  if (column < 0 || fromBottom < 0 || fromBottom >= height) return false;
  return dark(static_cast<unsigned>(column), height - 1 - static_cast<unsigned>(fromBottom));
}

// Yields an image without pixels for a missing, malformed or truncated file.
PpmImage readPpm(const std::string& path) {
  PpmImage image;
  std::string data = readFile(path);
  std::istringstream in(data);
  std::string magic, line;
  std::getline(in, magic);
  while (in.peek() == '#') std::getline(in, line);
  unsigned maxValue = 0;
  in >> image.width >> image.height >> maxValue;
  // Exactly one whitespace byte ends the header; skipping more could swallow pixel bytes that look
  // like whitespace.
  in.get();
  if (magic != "P6" || maxValue != 255 || !in) return PpmImage{};
  std::size_t start = static_cast<std::size_t>(in.tellg());
  std::size_t length = std::size_t{image.width} * image.height * 3;
  if (data.size() < start + length) return PpmImage{};
  image.pixels = data.substr(start, length);
  return image;
}

std::string runCupsFilter(const std::string& filter, int copies, const std::string& options,
                          const std::string& input, const std::string& output) {
  std::string program = "/usr/lib/cups/filter/" + filter;
  if (access(program.c_str(), X_OK) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int devnull = open("/dev/null", O_WRONLY);
    if (out < 0 || devnull < 0) _exit(126);
    dup2(out, 1);
    dup2(devnull, 2);
    // Set in the child, so the test's own environment keeps its value.
    setenv("PPD", VORN_SOURCE_DIR "/ppd/vornlaser.ppd", 1);
    std::string copiesText = std::to_string(copies);
    execl(program.c_str(), filter.c_str(), "1", "guest", "title", copiesText.c_str(), options.c_str(),
          input.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : "";
}

void renderWithGhostscript(const std::string& document, const std::string& output, unsigned width,
                           unsigned height, unsigned dpi) {
  // The -g size is in pixels, so width and height must already match the resolution.
  runProgram({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw",
              "-sOutputFile=" + output, "-g" + std::to_string(width) + "x" + std::to_string(height),
              "-r" + std::to_string(dpi), document});
}
