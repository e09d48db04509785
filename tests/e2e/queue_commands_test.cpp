// The README's queue commands: `lpinfo -m` lists the driver under the name
// that the README's lpadmin commands give, and a queue made with exactly that
// name prints. The same holds on a machine where a driver is installed
// system-wide: the scheduler of the tests takes the driver from the build.
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "e2e_fixture.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// The make and model text of the driver's PPD (its NickName).
const char* const kMakeAndModel = "Vorn KR730DN, vornlaser";

// The -m arguments of the README's lpadmin commands, but for CUPS's own
// driverless "everywhere".
std::vector<std::string> readmeModels() {
  const std::string readme = std::regex_replace(readFile(VORN_README), std::regex("\\\\\n\\s*"), " ");
  const std::regex command("lpadmin [^\n]*?-m (\\S+)");
  std::vector<std::string> models;
  for (std::sregex_iterator m(readme.begin(), readme.end(), command), end; m != end; ++m)
    if ((*m)[1] != "everywhere") models.push_back((*m)[1]);
  return models;
}

class QueueCommandsTest : public DriverTest {
 protected:
  void printByListedName() {
    model_ = cups().listedModel(kMakeAndModel);
    ASSERT_FALSE(model_.empty()) << "lpinfo -m lists no \"" << kMakeAndModel << "\":\n" << cups().lastOutput();
    const PrintedJob printed = print(samplePath("sample.pdf"), {"-P", "1"});
    expectCompleted(printed, 1);
    EXPECT_EQ(printed.pages.size(), 1u);
  }
};

TEST_F(QueueCommandsTest, ReadmeUsesTheNameThatLpinfoLists) {
  const std::string listed = cups().listedModel(kMakeAndModel);
  ASSERT_FALSE(listed.empty()) << cups().lastOutput();
  const std::vector<std::string> models = readmeModels();
  ASSERT_GE(models.size(), 2u) << "the README names no network and USB queue command";
  for (const std::string& model : models) EXPECT_EQ(model, listed);
}

TEST_F(QueueCommandsTest, QueueMadeWithTheListedNamePrints) { printByListedName(); }

// A machine with a stale driver installed system-wide: filters that fail, a
// filter chain that prefers them and a .drv of another make and model text.
// The scheduler of the tests lays the build's driver over all of them.
class StaleSystemDriver {
 public:
  StaleSystemDriver() {
    const SystemCups real = SystemCups::ofThisMachine();
    mirror(real.serverBin, layout_.serverBin);
    mirror(real.serverBin + "/filter", layout_.serverBin + "/filter");
    mirror(real.dataDir, layout_.dataDir);
    for (const char* sub : {"drv", "mime"})
      if (fs::is_directory(real.dataDir + "/" + sub)) mirror(real.dataDir + "/" + sub, layout_.dataDir + "/" + sub);
    for (const char* filter : {"ripstage", "codestage", "sendstage"})
      replace(layout_.serverBin + "/filter/" + filter, "#!/bin/sh\necho 'ERROR: the installed filter ran' >&2\nexit 1\n");
    replace(layout_.dataDir + "/mime/vornlaser.types", readFile(VORN_PACKAGING_DIR "/vornlaser.types"));
    replace(layout_.dataDir + "/mime/vornlaser.convs",
            "application/vnd.cups-pdf application/vnd.vornlaser-pages 0 ripstage\n"
            "application/vnd.cups-postscript application/vnd.vornlaser-pages 0 ripstage\n"
            "application/vnd.vornlaser-pages application/vnd.vornlaser-jbig 0 codestage\n");
    replace(layout_.dataDir + "/drv/vornlaser.drv",
            std::regex_replace(readFile(VORN_DRV), std::regex(kMakeAndModel), "Vorn KR730DN, installed"));
  }
  const SystemCups& layout() const { return layout_; }

 private:
  // A file of the stale driver in place of the link to the real one (which
  // may be the machine's installed driver: never written through).
  static void replace(const std::string& path, const std::string& text) {
    fs::remove(path);
    writeFile(path, text);
    chmod(path.c_str(), 0755);
  }

  // Links every entry of from into to, where the real ones are replaced as needed.
  static void mirror(const std::string& from, const std::string& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
      const fs::path target = fs::path(to) / entry.path().filename();
      if (!fs::exists(fs::symlink_status(target))) fs::create_symlink(entry.path(), target);
    }
    for (const char* sub : {"filter", "drv", "mime"}) {
      const fs::path own = fs::path(to) / sub;
      if (fs::is_symlink(own)) fs::remove(own);
    }
  }

  ScratchDir dir_{"vorn-system-"};
  SystemCups layout_{dir_.path() + "/serverbin", dir_.path() + "/data"};
};

class InstalledDriverTest : public QueueCommandsTest {
 public:
  static void SetUpTestSuite() {
    stale_ = std::make_unique<StaleSystemDriver>();
    startCups(stale_->layout());
  }
  static void TearDownTestSuite() {
    DriverTest::TearDownTestSuite();
    stale_.reset();
  }

 private:
  static std::unique_ptr<StaleSystemDriver> stale_;
};
std::unique_ptr<StaleSystemDriver> InstalledDriverTest::stale_;

TEST_F(InstalledDriverTest, BuildsDriverPrintsOverAnInstalledOne) {
  EXPECT_EQ(cups().listedModel("Vorn KR730DN, installed"), "") << "the installed .drv is listed";
  printByListedName();
}

}  // namespace
}  // namespace e2e
