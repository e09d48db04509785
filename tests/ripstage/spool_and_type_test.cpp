// Spooling standard input into the spool file, and telling PDF from PostScript.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "file_type.h"
#include "ripstage_test_support.h"
#include "spool_file.h"

namespace {

TEST(FileType, MagicMarks) {
  struct Case {
    const char* what;
    std::string head;
    int type;
  };
  // The first mark that qualifies settles the type, so a PDF mark followed by "%!PS" is PDF, while
  // a lone percent sign is passed over. A PDF mark needs a digit after its hyphen, and "abc%!"
  // stays unknown because the mark ends with the buffer.
  const Case cases[] = {
      {"PostScript header", "%!PS-Adobe-3.0\n", TYPE_POSTSCRIPT},
      {"PDF 1.7 header", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", TYPE_PDF},
      {"PDF 2.0 header", "%PDF-2.0\n1 0 obj\n", TYPE_PDF},
      {"PDF header after junk", "garbage\n%PDF-1.4\n", TYPE_PDF},
      {"first mark decides", "%PDF-1.4\n%!PS\n", TYPE_PDF},
      {"PostScript mark anywhere", "% comment\n%!PS\n", TYPE_POSTSCRIPT},
      {"%! too close to the end", "abc%!", TYPE_UNKNOWN},
      {"PDF- without a digit", "%PDF-x.y\n", TYPE_UNKNOWN},
      {"no percent at all", "just text\n", TYPE_UNKNOWN},
      {"empty", "", TYPE_UNKNOWN},
  };
  for (const Case& c : cases) {
    std::size_t position = 99;
    EXPECT_EQ(guess_file_type(c.head.data(), c.head.size(), &position), c.type) << c.what;
  }
}

TEST(FileType, OfFiles) {
  TempDir dir;
  writeFile(dir / "a.pdf", "%PDF-2.0\n");
  writeFile(dir / "b.ps", "%!PS\n");
  writeFile(dir / "empty", "");
  // A PostScript mark beyond the first 8191 bytes is not seen.
  writeFile(dir / "late", std::string(8190, ' ') + "%!PS\n");
  EXPECT_EQ(gess_file_type(dir / "a.pdf"), TYPE_PDF);
  EXPECT_EQ(gess_file_type(dir / "b.ps"), TYPE_POSTSCRIPT);
  EXPECT_EQ(gess_file_type(dir / "empty"), TYPE_UNKNOWN);
  // Behind 8190 spaces the percent sign is byte 8191 and the exclamation mark byte 8192, so the
  // part that is looked at ends in the middle of the mark.
  EXPECT_EQ(gess_file_type(dir / "late"), TYPE_UNKNOWN);
  // A missing file counts as PostScript, unlike an empty one, which is unknown.
  EXPECT_EQ(gess_file_type(dir / "missing"), TYPE_POSTSCRIPT);
}

class Spooling : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be set before a test spools: the tests below count the files in dir_ and compare name
    // prefixes with its path.
    setenv("TMPDIR", dir_.path().c_str(), 1);
    ASSERT_EQ(temp_dir(), dir_.path());
  }
  void TearDown() override { unsetenv("TMPDIR"); }

  // Spools text fed through a pipe by a forked writer.
  std::string spoolText(const std::string& text, int device_type, SpoolFile& currentFile) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // The writer is a process of its own because a pipe holds far less than the 700000 bytes of
    // the largest document: a write from here would block before spoolDocument starts to read.
    pid_t writer = fork();
    if (writer == 0) {
      close(fds[0]);
      std::size_t done = 0;
      while (done < text.size()) {
        ssize_t n = write(fds[1], text.data() + done, text.size() - done);
        if (n <= 0) _exit(1);
        done += static_cast<std::size_t>(n);
      }
      // _exit keeps the child from running the test process's exit handlers and flushing its
      // copied output buffers.
      _exit(0);
    }
    // As long as this process holds a write end, the reader gets no end of file and spoolDocument
    // would go on waiting.
    close(fds[1]);
    std::string path = spoolDocument(fds[0], device_type, currentFile, StopToken());
    // Closed before the wait, so that a writer still blocked after a spooling that ended early
    // gets a broken pipe and ends.
    close(fds[0]);
    waitpid(writer, nullptr, 0);
    return path;
  }

  TempDir dir_;
};

TEST_F(Spooling, KeepsTheWholeDocumentUnderAUniquePdfName) {
  std::string document = "%!PS\n";
  for (int i = 0; document.size() < 700000; ++i) document += "% line " + std::to_string(i) + "\n";
  SpoolFile firstFile;
  std::string first = spoolText(document, 2, firstFile);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.rfind(dir_.path() + "/kr730xdn_d00-", 0), 0u) << first;
  // The slash, the 13 characters of "kr730xdn_d00-", six that make the name unique, and ".pdf",
  // which is added although this document is PostScript.
  EXPECT_EQ(first.size(), dir_.path().size() + 1 + 13 + 6 + 4);
  EXPECT_EQ(first.substr(first.size() - 4), ".pdf");
  EXPECT_EQ(readFile(first), document);
  EXPECT_EQ(firstFile.path(), first);

  SpoolFile secondFile;
  std::string second = spoolText("", 1, secondFile);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.rfind(dir_.path() + "/kr730xd_d00-", 0), 0u) << second;
  EXPECT_NE(second, first);
  EXPECT_EQ(readFile(second), "");
  EXPECT_EQ(gess_file_type(second), TYPE_UNKNOWN);
  EXPECT_EQ(listDir(dir_.path()).size(), 2u);
  // Each spool file goes with its owner at the latest.
  firstFile.remove();
  EXPECT_FALSE(fileExists(first));
  EXPECT_EQ(firstFile.path(), "");
}

TEST_F(Spooling, AFailedReadLeavesNoSpoolFile) {
  makeDir(dir_ / "adir");
  int directory = open((dir_ / "adir").c_str(), O_RDONLY);
  ASSERT_GE(directory, 0);
  SpoolFile currentFile;
  // A directory can be opened for reading, but read() on it fails, which gives a read error at the
  // first attempt.
  EXPECT_EQ(spoolDocument(directory, 2, currentFile, StopToken()), "");
  close(directory);
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"adir"});
  EXPECT_EQ(currentFile.path(), "");
}

TEST(CopyFile, ReportsAFullDisk) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  int empty = open("/dev/null", O_RDONLY);
  // /dev/full refuses writes for lack of space and /dev/null is at its end at once, so the four
  // bytes handed in are the whole output. The result is 0 for failure and 1 for success.
  EXPECT_EQ(copy_file(full, empty, "data", 4, StopToken()), 0);
  close(full);
  close(empty);
  TempDir dir;
  int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT, 0600);
  int in = open("/dev/null", O_RDONLY);
  EXPECT_EQ(copy_file(out, in, "data", 4, StopToken()), 1);
  close(out);
  close(in);
  EXPECT_EQ(readFile(dir / "out"), "data");
}

}  // namespace
