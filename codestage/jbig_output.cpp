#include "jbig_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "file_io.h"
#include "jbig_coder.h"

namespace {

// Clears the bits past the width in the last byte of rows [first, end): they
// hold no pixel, and the coder takes them as paper.
void clearPadding(MonoBitmap& bitmap, int first, int end) {
  const int used = bitmap.width % 8;
  if (used == 0) return;
  const auto keep = static_cast<unsigned char>(0xFF << (8 - used));
  for (int y = first; y < end; ++y) bitmap.row(y)[bitmap.bpl() - 1] &= keep;
}

bool writeAll(std::FILE* file, const JbigCoder::Bytes& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// A temporary file that is removed unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(const std::string& finalPath) : name_(finalPath + ".XXXXXX") {
    fd_ = mkstemp(name_.data());
    created_ = fd_ >= 0;
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (created_ && !kept_) unlink(name_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool ok() const { return created_; }
  // Hands the descriptor over to a stream, which closes it from then on.
  std::FILE* stream() {
    std::FILE* f = fdopen(fd_, "wb");
    if (f) fd_ = -1;
    return f;
  }
  bool renameTo(const std::string& finalPath) {
    kept_ = rename(name_.c_str(), finalPath.c_str()) == 0;
    return kept_;
  }

 private:
  std::string name_;
  int fd_ = -1;
  bool created_ = false;
  bool kept_ = false;
};

}  // namespace

unsigned long stripeLines(unsigned long height) {
  unsigned long l0 = height / 35;
  if (l0 > 128) l0 = 128;
  if (l0 < 2) l0 = 2;
  return l0;
}

int bmp_to_jbg(const std::string& path, MonoBitmap& bitmap, const RowsNeeded& rowsNeeded) {
  TempFile temp(path);
  if (!temp.ok()) return 0;
  FilePtr file(temp.stream());
  if (!file) return 0;

  const unsigned long height = static_cast<unsigned long>(bitmap.height);
  JbigCoder coder(static_cast<unsigned long>(bitmap.width), height, stripeLines(height));
  JbigCoder::Bytes bytes;
  coder.appendHeader(bytes);
  int rowsDone = 0;
  for (unsigned long s = 0; s < coder.stripes(); ++s) {
    const int rows = static_cast<int>(coder.stripeEnd(s));
    if (rowsNeeded && !rowsNeeded(rows)) return 0;
    clearPadding(bitmap, rowsDone, rows);
    rowsDone = rows;
    coder.appendStripe(bitmap.data.data(), bytes);
    if (!writeAll(file.get(), bytes)) return 0;
    bytes.clear();
  }

  bool ok = std::fflush(file.get()) == 0;
  ok = std::fclose(file.release()) == 0 && ok;
  return ok && temp.renameTo(path) ? 1 : 0;
}
