#include "jbig_coder.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

// ---------------------------------------------------------------------------
// The adaptive arithmetic coder (T.82 6.8): probability estimation by state
// machine, one state per context.

struct ProbabilityState {
  unsigned short qe;    // size of the less probable symbol's interval
  unsigned char nmps;   // next state after the more probable symbol
  unsigned char nlps;   // next state after the less probable symbol
  unsigned char swap;   // 1: the less probable symbol becomes the more probable one
};

// T.82 table 24, rows 0-112.
constexpr ProbabilityState kStates[113] = {
    {0x5a1d,   1,   1, 1}, {0x2586,   2,  14, 0}, {0x1114,   3,  16, 0}, {0x080b,   4,  18, 0},  // 0
    {0x03d8,   5,  20, 0}, {0x01da,   6,  23, 0}, {0x00e5,   7,  25, 0}, {0x006f,   8,  28, 0},  // 4
    {0x0036,   9,  30, 0}, {0x001a,  10,  33, 0}, {0x000d,  11,  35, 0}, {0x0006,  12,   9, 0},  // 8
    {0x0003,  13,  10, 0}, {0x0001,  13,  12, 0}, {0x5a7f,  15,  15, 1}, {0x3f25,  16,  36, 0},  // 12
    {0x2cf2,  17,  38, 0}, {0x207c,  18,  39, 0}, {0x17b9,  19,  40, 0}, {0x1182,  20,  42, 0},  // 16
    {0x0cef,  21,  43, 0}, {0x09a1,  22,  45, 0}, {0x072f,  23,  46, 0}, {0x055c,  24,  48, 0},  // 20
    {0x0406,  25,  49, 0}, {0x0303,  26,  51, 0}, {0x0240,  27,  52, 0}, {0x01b1,  28,  54, 0},  // 24
    {0x0144,  29,  56, 0}, {0x00f5,  30,  57, 0}, {0x00b7,  31,  59, 0}, {0x008a,  32,  60, 0},  // 28
    {0x0068,  33,  62, 0}, {0x004e,  34,  63, 0}, {0x003b,  35,  32, 0}, {0x002c,   9,  33, 0},  // 32
    {0x5ae1,  37,  37, 1}, {0x484c,  38,  64, 0}, {0x3a0d,  39,  65, 0}, {0x2ef1,  40,  67, 0},  // 36
    {0x261f,  41,  68, 0}, {0x1f33,  42,  69, 0}, {0x19a8,  43,  70, 0}, {0x1518,  44,  72, 0},  // 40
    {0x1177,  45,  73, 0}, {0x0e74,  46,  74, 0}, {0x0bfb,  47,  75, 0}, {0x09f8,  48,  77, 0},  // 44
    {0x0861,  49,  78, 0}, {0x0706,  50,  79, 0}, {0x05cd,  51,  48, 0}, {0x04de,  52,  50, 0},  // 48
    {0x040f,  53,  50, 0}, {0x0363,  54,  51, 0}, {0x02d4,  55,  52, 0}, {0x025c,  56,  53, 0},  // 52
    {0x01f8,  57,  54, 0}, {0x01a4,  58,  55, 0}, {0x0160,  59,  56, 0}, {0x0125,  60,  57, 0},  // 56
    {0x00f6,  61,  58, 0}, {0x00cb,  62,  59, 0}, {0x00ab,  63,  61, 0}, {0x008f,  32,  61, 0},  // 60
    {0x5b12,  65,  65, 1}, {0x4d04,  66,  80, 0}, {0x412c,  67,  81, 0}, {0x37d8,  68,  82, 0},  // 64
    {0x2fe8,  69,  83, 0}, {0x293c,  70,  84, 0}, {0x2379,  71,  86, 0}, {0x1edf,  72,  87, 0},  // 68
    {0x1aa9,  73,  87, 0}, {0x174e,  74,  72, 0}, {0x1424,  75,  72, 0}, {0x119c,  76,  74, 0},  // 72
    {0x0f6b,  77,  74, 0}, {0x0d51,  78,  75, 0}, {0x0bb6,  79,  77, 0}, {0x0a40,  48,  77, 0},  // 76
    {0x5832,  81,  80, 1}, {0x4d1c,  82,  88, 0}, {0x438e,  83,  89, 0}, {0x3bdd,  84,  90, 0},  // 80
    {0x34ee,  85,  91, 0}, {0x2eae,  86,  92, 0}, {0x299a,  87,  93, 0}, {0x2516,  71,  86, 0},  // 84
    {0x5570,  89,  88, 1}, {0x4ca9,  90,  95, 0}, {0x44d9,  91,  96, 0}, {0x3e22,  92,  97, 0},  // 88
    {0x3824,  93,  99, 0}, {0x32b4,  94,  99, 0}, {0x2e17,  86,  93, 0}, {0x56a8,  96,  95, 1},  // 92
    {0x4f46,  97, 101, 0}, {0x47e5,  98, 102, 0}, {0x41cf,  99, 103, 0}, {0x3c3d, 100, 104, 0},  // 96
    {0x375e,  93,  99, 0}, {0x5231, 102, 105, 0}, {0x4c0f, 103, 106, 0}, {0x4639, 104, 107, 0},  // 100
    {0x415e,  99, 103, 0}, {0x5627, 106, 105, 1}, {0x50e7, 107, 108, 0}, {0x4b85, 103, 109, 0},  // 104
    {0x5597, 109, 110, 0}, {0x504f, 107, 111, 0}, {0x5a10, 111, 110, 1}, {0x5522, 109, 112, 0},  // 108
    {0x59eb, 111, 112, 1},  // 112
};

// A context's probability state as the row loop holds it: Qe in bits 0-15,
// the state's row of kStates in bits 16-22, the more probable symbol in bit
// 23. A pixel that leaves the state as it is needs this one load alone.
using ContextState = std::uint32_t;

constexpr ContextState contextState(unsigned row, unsigned mps) {
  return static_cast<ContextState>(kStates[row].qe) | row << 16 | mps << 23;
}
constexpr unsigned qeOf(ContextState state) { return state & 0xFFFF; }
constexpr unsigned moreProbable(ContextState state) { return state >> 23; }

// The state that follows each state (indexed by state >> 16) after its more
// and after its less probable symbol.
struct Transitions {
  ContextState afterMps[256];
  ContextState afterLps[256];
};

constexpr Transitions makeTransitions() {
  Transitions t{};
  for (unsigned mps = 0; mps < 2; ++mps) {
    for (unsigned row = 0; row < 113; ++row) {
      const unsigned key = row | mps << 7;
      t.afterMps[key] = contextState(kStates[row].nmps, mps);
      t.afterLps[key] = contextState(kStates[row].nlps, mps ^ kStates[row].swap);
    }
  }
  return t;
}

constexpr Transitions kTransitions = makeTransitions();
constexpr ContextState kInitialState = contextState(0, 0);

constexpr unsigned char kEscape = 0xFF;
constexpr unsigned char kStuff = 0x00;
constexpr unsigned char kStripeEndNormal = 0x02;
constexpr unsigned char kAtMove = 0x06;

constexpr unsigned kMovesUpTo = 8;             // MX: the template's adaptive pixel moves up to 8 to the left
constexpr unsigned kTypicalLineContext = 0x0e5;  // the pseudo pixel of typical prediction, three-line template

// The coder's registers (T.82 figure 25 ff.). C holds the interval's base in
// bits 0-26, its next byte at bits 19-26; a byte of 0xFF is held back (count
// in pendingFF_) until it is known whether a carry will reach it.
class ArithmeticCoder {
 public:
  explicit ArithmeticCoder(JbigCoder::Bytes& out) : out_(out) {}

  // Codes pixel (0 or 1) with the probability state of its context. Most
  // pixels end at the first return; that part is inlined into the row loop
  // and the renormalisation is not, which keeps the loop small.
  [[gnu::always_inline]] void code(ContextState& state, unsigned pixel) {
    const unsigned long qe = qeOf(state);
    a_ -= qe;
    if (pixel != moreProbable(state)) {
      // The less probable symbol takes the upper part unless it is the larger.
      if (a_ >= qe) {
        c_ += a_;
        a_ = qe;
      }
      state = kTransitions.afterLps[state >> 16];
    } else {
      if (a_ >= 0x8000) return;  // no renormalisation and no change of state
      if (a_ < qe) {
        c_ += a_;
        a_ = qe;
      }
      state = kTransitions.afterMps[state >> 16];
    }
    renormalise();
  }

  // Codes count more probable symbols in a row with one context: as many as
  // leave A at 0x8000 or more only shrink A, by Qe each; the one after that
  // renormalises (and may change the state) as in code().
  void codeMoreProbableRun(ContextState& state, unsigned long count) {
    while (count > 0) {
      const unsigned long qe = qeOf(state);
      const unsigned long free = (a_ - 0x8000) / qe;
      if (count <= free) {
        a_ -= count * qe;
        return;
      }
      a_ -= free * qe;
      count -= free + 1;
      code(state, moreProbable(state));
    }
  }

  // Ends the coded data (T.82 FLUSH): the value in the interval with the most
  // trailing zero bits, and of it only the bytes that are not 0.
  void flush() {
    const unsigned long rounded = (a_ - 1 + c_) & 0xFFFF0000UL;
    c_ = rounded < c_ ? rounded + 0x8000 : rounded;
    c_ <<= bitsToByte_;
    if (c_ & 0xF8000000UL) {
      if (held_ >= 0) putStuffed(static_cast<unsigned char>(held_ + 1));
      if (c_ & 0x7FFF800UL)
        for (; pendingFF_; --pendingFF_) put(0x00);
    } else {
      if (held_ >= 0) put(static_cast<unsigned char>(held_));
      releasePendingFF();
    }
    if (c_ & 0x7FFF800UL) {
      putStuffed(static_cast<unsigned char>(c_ >> 19));
      if (c_ & 0x7F800UL) putStuffed(static_cast<unsigned char>(c_ >> 11));
    }
  }

 private:
  void put(unsigned char byte) { out_.push_back(byte); }
  void putStuffed(unsigned char byte) {
    put(byte);
    if (byte == kEscape) put(kStuff);
  }
  void releasePendingFF() {
    for (; pendingFF_; --pendingFF_) {
      put(kEscape);
      put(kStuff);
    }
  }

  [[gnu::noinline]] void renormalise() {
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--bitsToByte_ == 0) byteOut();
    } while (a_ < 0x8000);
  }

  // T.82 BYTEOUT: a carry goes into the held byte and turns held 0xFF bytes to 0.
  void byteOut() {
    const unsigned long next = c_ >> 19;
    if (next > 0xFF) {
      if (held_ >= 0) putStuffed(static_cast<unsigned char>(held_ + 1));
      for (; pendingFF_; --pendingFF_) put(0x00);
      held_ = static_cast<int>(next & 0xFF);
    } else if (next == 0xFF) {
      ++pendingFF_;
    } else {
      if (held_ >= 0) put(static_cast<unsigned char>(held_));
      releasePendingFF();
      held_ = static_cast<int>(next);
    }
    c_ &= 0x7FFFFUL;
    bitsToByte_ = 8;
  }

  JbigCoder::Bytes& out_;
  unsigned long c_ = 0;
  unsigned long a_ = 0x10000;
  int bitsToByte_ = 11;
  unsigned long pendingFF_ = 0;
  int held_ = -1;  // the byte not yet written, -1: none
};

// ---------------------------------------------------------------------------
// Adaptive template: how often each candidate place of the adaptive pixel
// agrees with the pixel coded, counted over the first row(s) of a stripe.

struct TemplateVotes {
  unsigned long agree[kMovesUpTo + 1] = {};  // [0]: the default place; [t]: t pixels to the left
  unsigned long pixels = 0;
};

// Whether the votes are clear enough to move the adaptive pixel from where it
// is (current, 0 = default place), and to which place; -1 for no move. Kept
// to the arithmetic of JBIG-KIT's encoder, unsigned wrap-around included,
// since its decision shows in the coded bytes.
int chooseTemplateMove(const TemplateVotes& v, int current) {
  unsigned long most = 0, least = 0xFFFFFFFFUL;
  unsigned best = 0;
  for (unsigned t = 3; t <= kMovesUpTo; ++t) {
    if (v.agree[t] > most) most = v.agree[t];
    if (v.agree[t] < least) least = v.agree[t];
    if (v.agree[t] > v.agree[best]) best = t;
  }
  const unsigned long all = v.pixels;
  const unsigned long here = v.agree[current];
  const unsigned long leastWithDefault = v.agree[0] < least ? v.agree[0] : least;
  const unsigned long mostWithDefault = v.agree[0] > most ? v.agree[0] : most;
  const bool move = all - most < (all >> 3) && most - here > all - most && most - here > (all >> 4) &&
                    most - (all - here) > all - most && most - (all - here) > (all >> 4) &&
                    most - least > (all >> 2) &&
                    (current != 0 || mostWithDefault - leastWithDefault > (all >> 3));
  return move ? static_cast<int>(best) : -1;
}

// ---------------------------------------------------------------------------
// One row with the three-line template. The neighbours of pixel x are kept as
// bit windows, one per row: in `row`, bit 8 is pixel x and bit 8 + k the pixel
// k to its left; `above` and `above2` run a byte ahead, so bit 16 is the pixel
// straight above x. Rows that do not exist (above the page) are paper.

struct RowContext {
  const unsigned char* row;
  const unsigned char* above;   // nullptr: paper
  const unsigned char* above2;  // nullptr: paper
  unsigned long width, bpl;
  int templateX;                // 0: adaptive pixel at its default place
};

// Whether the 8 pixels from x (a whole byte, row[k]) are paper with every
// neighbour of their template paper too: then each is the context 0 pixel 0.
// The windows are as they stand before byte k goes in: bits 8-15 of `here`
// are the 8 pixels left of x; bits 8-17 of `up` the pixels x + 7 down to
// x - 2 above, the next byte's top bits x + 8 and x + 9; of `up2`, x + 7 to
// x - 1 and x + 8.
bool paperByte(unsigned long here, unsigned long up, unsigned long up2, unsigned rowByte, unsigned long nextUp,
               unsigned long nextUp2, unsigned long leftMask) {
  return rowByte == 0 && (here & leftMask) == 0 && ((up >> 8) & 0x3FF) == 0 && (nextUp & 0xC0) == 0 &&
         ((up2 >> 8) & 0x1FF) == 0 && (nextUp2 & 0x80) == 0;
}

bool zeroWord(const unsigned char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word == 0;
}

// Whether bytes [k, k + 8) of the row and [k, k + 9) of the rows above it
// are all paper: after a paper byte at k - 1, the 64 pixels from byte k are
// then paper in paper as well, and the windows are all paper after them.
bool paperWord(const RowContext& r, unsigned long k) {
  if (k + 9 > r.bpl) return false;
  auto clearAbove = [k](const unsigned char* row) { return !row || (zeroWord(row + k) && row[k + 8] == 0); };
  return zeroWord(r.row + k) && clearAbove(r.above) && clearAbove(r.above2);
}

// Codes pixel i (0-7, left to right) of the byte just put into the windows,
// with the template the pixel loop of codeRow forms after shifting them
// i + 1 times: with i a constant each part of it is one shift and one mask,
// and the windows stay as they are for the whole byte. `moved` is `here`
// shifted right by the adaptive pixel's distance less 3 (it is 3 to 8 pixels
// to the left), so that its bit too comes with a constant shift.
template <bool kMoved, unsigned i>
[[gnu::always_inline]] inline void codePixelOfByte(ArithmeticCoder& coder, ContextState* states, unsigned long here,
                                                   unsigned long up, unsigned long up2, unsigned long moved) {
  constexpr unsigned long upMask = kMoved ? 0x078 : 0x07c;
  unsigned context = static_cast<unsigned>(((up2 >> (7 - i)) & 0x380) | ((up >> (11 - i)) & upMask) |
                                           ((here >> (8 - i)) & 0x003));
  if (kMoved) context |= static_cast<unsigned>((moved >> (8 - i)) & 0x004);
  coder.code(states[context], static_cast<unsigned>(here >> (7 - i)) & 1);
}

template <bool kMoved, unsigned... i>
[[gnu::always_inline]] inline void codeByte(ArithmeticCoder& coder, ContextState* states, unsigned long here,
                                            unsigned long up, unsigned long up2, unsigned movedX,
                                            std::integer_sequence<unsigned, i...>) {
  const unsigned long moved = kMoved ? here >> (movedX - 3) : 0;
  (codePixelOfByte<kMoved, i>(coder, states, here, up, up2, moved), ...);
}

// kMoved: whether the adaptive pixel is away from its default place
// (r.templateX != 0); each case has its own loop.
template <bool kVoting, bool kMoved>
void codeRow(ArithmeticCoder& coder, ContextState* states, const RowContext& r, TemplateVotes& votes) {
  unsigned long here = 0;
  unsigned long up = r.above ? static_cast<unsigned long>(r.above[0]) << 8 : 0;
  unsigned long up2 = r.above2 ? static_cast<unsigned long>(r.above2[0]) << 8 : 0;
  const unsigned movedX = static_cast<unsigned>(r.templateX);
  constexpr unsigned long upMask = kMoved ? 0x078 : 0x07c;
  // The pixels left of x in the template: two, or all 8 the moved pixel may be.
  constexpr unsigned long leftMask = kMoved ? 0xFF00 : 0x0300;
  unsigned long paperPixels = 0;  // paper in paper, not yet coded
  unsigned long x = 0;
  for (unsigned long k = 0; x < r.width; ++k) {
    const unsigned long nextUp = k + 1 < r.bpl && r.above ? r.above[k + 1] : 0;
    const unsigned long nextUp2 = k + 1 < r.bpl && r.above2 ? r.above2[k + 1] : 0;
    // Paper in paper, most of a text page, is coded a run at a time (the
    // votes want every pixel, so not while voting).
    if (!kVoting && x + 8 <= r.width && moreProbable(states[0]) == 0 &&
        paperByte(here, up, up2, r.row[k], nextUp, nextUp2, leftMask)) {
      here <<= 8;
      up = (up | nextUp) << 8;
      up2 = (up2 | nextUp2) << 8;
      x += 8;
      paperPixels += 8;
      while (x + 64 <= r.width && paperWord(r, k + 1)) {
        k += 8;
        x += 64;
        paperPixels += 64;
        here = up = up2 = 0;
      }
      continue;
    }
    if (paperPixels) {
      coder.codeMoreProbableRun(states[0], paperPixels);
      paperPixels = 0;
    }
    here |= r.row[k];
    up |= nextUp;
    up2 |= nextUp2;
    // A whole byte is coded unrolled; the votes and a row's last, partial
    // byte go pixel by pixel.
    if (!kVoting && x + 8 <= r.width) {
      codeByte<kMoved>(coder, states, here, up, up2, movedX, std::make_integer_sequence<unsigned, 8>{});
      here <<= 8;
      up <<= 8;
      up2 <<= 8;
      x += 8;
      continue;
    }
    do {
      here <<= 1;
      up <<= 1;
      up2 <<= 1;
      unsigned context = static_cast<unsigned>(((up2 >> 8) & 0x380) | ((up >> 12) & upMask) | ((here >> 9) & 0x003));
      if (kMoved) context |= static_cast<unsigned>((here >> (6 + movedX)) & 0x004);
      const unsigned pixel = static_cast<unsigned>(here >> 8) & 1;
      coder.code(states[context], pixel);
      if (kVoting && x >= kMovesUpTo && x + 2 < r.width) {
        votes.agree[0] += ((up >> 14) & 1) == pixel;
        for (unsigned t = 3; t <= kMovesUpTo; ++t) votes.agree[t] += ((here >> (8 + t)) & 1) == pixel;
        ++votes.pixels;
      }
    } while (++x & 7 && x < r.width);
  }
  if (paperPixels) coder.codeMoreProbableRun(states[0], paperPixels);
}

// Codes a row with the loop for the votes and the template's place.
void codeAnyRow(ArithmeticCoder& coder, ContextState* states, const RowContext& r, TemplateVotes& votes,
                bool voting) {
  const bool moved = r.templateX != 0;
  if (voting) {
    moved ? codeRow<true, true>(coder, states, r, votes) : codeRow<true, false>(coder, states, r, votes);
  } else {
    moved ? codeRow<false, true>(coder, states, r, votes) : codeRow<false, false>(coder, states, r, votes);
  }
}

}  // namespace

JbigCoder::JbigCoder(unsigned long width, unsigned long height, unsigned long stripeLines)
    : width_(width),
      height_(height),
      bpl_((width + 7) / 8),
      stripeLines_(stripeLines),
      stripes_((height + stripeLines - 1) / stripeLines),
      states_() {}

unsigned long JbigCoder::stripeEnd(unsigned long s) const {
  const unsigned long end = (s + 1) * stripeLines_;
  return end < height_ ? end : height_;
}

void JbigCoder::appendHeader(Bytes& out) const {
  auto put32 = [&](unsigned long v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
  };
  out.push_back(0);  // DL: the lowest layer sent
  out.push_back(0);  // D: no differential layers
  out.push_back(1);  // P: one plane
  out.push_back(0);
  put32(width_);
  put32(height_);
  put32(stripeLines_);
  out.push_back(kMovesUpTo);  // MX
  out.push_back(0);           // MY
  out.push_back(0x03);        // order: ILEAVE | SMID
  out.push_back(0x1C);        // options: TPDON | TPBON | DPON (the last two without effect in one layer)
}

void JbigCoder::appendStripe(const unsigned char* image, Bytes& out) {
  const unsigned long stripe = next_++;
  const bool reset = stripe == 0;
  if (reset) {
    std::fill(std::begin(states_), std::end(states_), kInitialState);
    templateX_ = 0;
  }
  coded_.clear();
  codeRows(image, stripe * stripeLines_, stripeEnd(stripe), reset);

  // Trailing zero bytes are left out; a final ESC keeps its stuffing byte.
  while (!coded_.empty() && coded_.back() == 0) coded_.pop_back();
  if (!coded_.empty() && coded_.back() == kEscape) coded_.push_back(kStuff);

  if (atMoveLine_ >= 0) {
    const unsigned long line = static_cast<unsigned long>(atMoveLine_);
    out.insert(out.end(), {kEscape, kAtMove, static_cast<unsigned char>(line >> 24),
                           static_cast<unsigned char>(line >> 16), static_cast<unsigned char>(line >> 8),
                           static_cast<unsigned char>(line), static_cast<unsigned char>(templateX_), 0});
  }
  out.insert(out.end(), coded_.begin(), coded_.end());
  out.push_back(kEscape);
  out.push_back(kStripeEndNormal);
}

void JbigCoder::codeRows(const unsigned char* image, unsigned long first, unsigned long end, bool reset) {
  ArithmeticCoder coder(coded_);
  auto row = [&](unsigned long y) { return image + y * bpl_; };
  // Typical prediction: a row equal to the one above (the first row: all paper) is not coded.
  auto typical = [&](unsigned long y) {
    if (y > 0) return std::memcmp(row(y), row(y - 1), bpl_) == 0;
    for (unsigned long k = 0; k < bpl_; ++k)
      if (row(0)[k]) return false;
    return true;
  };

  TemplateVotes votes;
  bool voting = true;
  atMoveLine_ = -1;
  bool typicalBefore = !reset && typical(first - 1);
  for (unsigned long y = first; y < end; ++y) {
    if (voting && votes.pixels > 2048) {
      const int moveTo = chooseTemplateMove(votes, templateX_);
      if (moveTo >= 0) {
        templateX_ = moveTo;
        atMoveLine_ = static_cast<long>(y - first);
      }
      voting = false;
    }
    const bool isTypical = typical(y);
    coder.code(states_[kTypicalLineContext], isTypical == typicalBefore);
    typicalBefore = isTypical;
    if (isTypical) continue;

    const RowContext r{row(y), y >= 1 ? row(y - 1) : nullptr, y >= 2 ? row(y - 2) : nullptr, width_, bpl_,
                       templateX_};
    codeAnyRow(coder, states_, r, votes, voting);
  }
  coder.flush();
}
