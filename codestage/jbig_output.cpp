#include "jbig_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

extern "C" {
#include <jbig.h>
}

namespace {

// The plane file as the encoder sees it: a stream and whether a write failed.
struct PlaneSink {
  std::FILE* file = nullptr;
  bool failed = false;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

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

void output_bie(unsigned char* data, std::size_t length, void* file) {
  auto* sink = static_cast<PlaneSink*>(file);
  if (sink->failed) return;
  if (std::fwrite(data, 1, length, sink->file) != length) sink->failed = true;
}

int bmp_to_jbg(const std::string& path, MonoBitmap& bitmap) {
  TempFile temp(path);
  if (!temp.ok()) return 0;
  std::unique_ptr<std::FILE, FileCloser> file(temp.stream());
  if (!file) return 0;

  PlaneSink sink;
  sink.file = file.get();
  unsigned char* planes[1] = {bitmap.data.data()};
  jbg_enc_state state;
  jbg_enc_init(&state, static_cast<unsigned long>(bitmap.width), static_cast<unsigned long>(bitmap.height), 1,
               planes, output_bie, &sink);
  // One layer, stripes of height/35 lines, MX 8, MY 0, order ILEAVE|SMID,
  // options TPDON|TPBON|DPON: stated here so that the header never depends on
  // the defaults of the JBIG-KIT at hand.
  jbg_enc_layers(&state, 0);
  jbg_enc_options(&state, JBG_ILEAVE | JBG_SMID, JBG_TPDON | JBG_TPBON | JBG_DPON,
                  stripeLines(static_cast<unsigned long>(bitmap.height)), 8, 0);
  jbg_enc_out(&state);
  jbg_enc_free(&state);

  bool ok = !sink.failed && std::fflush(file.get()) == 0;
  ok = std::fclose(file.release()) == 0 && ok;
  return ok && temp.renameTo(path) ? 1 : 0;
}
