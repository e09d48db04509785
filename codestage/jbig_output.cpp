#include "jbig_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "file_io.h"

extern "C" {
#include <jbig.h>
}

namespace {

// The plane file as the encoder sees it: a stream and whether a write failed,
// and what the coder needs next when the bitmap is filled as it goes.
struct PlaneSink {
  std::FILE* file = nullptr;
  bool failed = false;

  const RowsNeeded* rowsNeeded = nullptr;
  bool rowsMissing = false;       // rowsNeeded said the rows never come
  unsigned long stripeLines = 0;
  MonoBitmap* bitmap = nullptr;
  int rowsCleared = 0;            // rows whose padding bits are cleared
  bool headerSeen = false;
  bool escapePending = false;     // the last byte passed on was ESC
  unsigned long stripesDone = 0;  // stripe data entities passed on whole
};

// Clears what JBIG-KIT clears before it codes: the bits past the width in
// the last byte of rows [first, end).
void clearPadding(MonoBitmap& bitmap, int first, int end) {
  const int used = bitmap.width % 8;
  if (used == 0) return;
  const auto keep = static_cast<unsigned char>(0xFF << (8 - used));
  for (int y = first; y < end; ++y) bitmap.row(y)[bitmap.bpl() - 1] &= keep;
}

constexpr unsigned char kEscape = 0xFF;
constexpr unsigned char kStripeEndNormal = 0x02;
constexpr unsigned char kStripeEndReset = 0x03;

// Counts the ends of stripe data entities in what the coder passes on. Inside
// an entity every ESC byte of the coded data is followed by a stuffing 0, so
// ESC followed by SDNORM or SDRST only ever ends one.
void countStripeEnds(PlaneSink& sink, const unsigned char* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (sink.escapePending && (data[i] == kStripeEndNormal || data[i] == kStripeEndReset)) ++sink.stripesDone;
    sink.escapePending = data[i] == kEscape;
  }
}

// JBIG-KIT codes the stripes of a single-layer, single-plane image in order
// and passes each on before it codes the next; the header goes first, after
// its pass over the padding bits. So whenever it passes data on, the next
// stripe it codes is stripesDone.
void awaitNextStripe(PlaneSink& sink, const unsigned char* data, std::size_t length) {
  if (sink.headerSeen) {
    countStripeEnds(sink, data, length);
  } else {
    sink.headerSeen = true;  // the header: its bytes are no marker
  }
  const int height = sink.bitmap->height;
  const unsigned long end = (sink.stripesDone + 1) * sink.stripeLines;
  const int rows = end >= static_cast<unsigned long>(height) ? height : static_cast<int>(end);
  if (rows <= sink.rowsCleared) return;
  if (!(*sink.rowsNeeded)(rows)) {
    sink.rowsMissing = sink.failed = true;
    return;
  }
  // The coder's pass over the padding bits ran before these rows were filled.
  clearPadding(*sink.bitmap, sink.rowsCleared, rows);
  sink.rowsCleared = rows;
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

void output_bie(unsigned char* data, std::size_t length, void* file) {
  auto* sink = static_cast<PlaneSink*>(file);
  // Waits even after a failed write: the coder must not read rows that are
  // still being written.
  if (sink->rowsNeeded && !sink->rowsMissing) awaitNextStripe(*sink, data, length);
  if (sink->failed) return;
  if (std::fwrite(data, 1, length, sink->file) != length) sink->failed = true;
}

int bmp_to_jbg(const std::string& path, MonoBitmap& bitmap, const RowsNeeded& rowsNeeded) {
  TempFile temp(path);
  if (!temp.ok()) return 0;
  FilePtr file(temp.stream());
  if (!file) return 0;

  const unsigned long lines = stripeLines(static_cast<unsigned long>(bitmap.height));
  PlaneSink sink;
  sink.file = file.get();
  if (rowsNeeded) {
    sink.rowsNeeded = &rowsNeeded;
    sink.stripeLines = lines;
    sink.bitmap = &bitmap;
  }
  unsigned char* planes[1] = {bitmap.data.data()};
  jbg_enc_state state;
  jbg_enc_init(&state, static_cast<unsigned long>(bitmap.width), static_cast<unsigned long>(bitmap.height), 1,
               planes, output_bie, &sink);
  // One layer, stripes of height/35 lines, MX 8, MY 0, order ILEAVE|SMID,
  // options TPDON|TPBON|DPON: stated here so that the header never depends on
  // the defaults of the JBIG-KIT at hand.
  jbg_enc_layers(&state, 0);
  jbg_enc_options(&state, JBG_ILEAVE | JBG_SMID, JBG_TPDON | JBG_TPBON | JBG_DPON,
                  lines, 8, 0);
  jbg_enc_out(&state);
  jbg_enc_free(&state);

  bool ok = !sink.failed && std::fflush(file.get()) == 0;
  ok = std::fclose(file.release()) == 0 && ok;
  return ok && temp.renameTo(path) ? 1 : 0;
}
