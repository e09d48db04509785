// The JBIG coder of plane files (ITU-T T.82): one bi-level plane in one
// layer, stripe by stripe, with the three-line template, typical prediction
// of lines (TPBON) and adaptive template moves of up to 8 pixels to the left.
// Its bytes are those JBIG-KIT 2.1 writes for the same bitmap and options,
// ATMOVE decisions included; the tests hold it to that. Coding a stripe needs
// only the rows up to its end, so a page is coded while it is still arriving.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class JbigCoder {
 public:
  using Bytes = std::vector<unsigned char>;

  // An image of width x height pixels, rows of (width + 7) / 8 bytes with no
  // gap, the first pixel in the high bit; stripes of stripeLines rows.
  JbigCoder(unsigned long width, unsigned long height, unsigned long stripeLines);

  unsigned long stripes() const { return stripes_; }
  // The row after the last row of stripe s.
  unsigned long stripeEnd(unsigned long s) const;

  // The bi-level image header: 20 bytes.
  void appendHeader(Bytes& out) const;

  // Codes the next stripe (0 first) into a stripe data entity: an ATMOVE
  // marker segment when the template moves in it, the coded data, ESC SDNORM.
  // image holds the rows [0, stripeEnd(s)); the coder reads this stripe's rows
  // and the two above it. The bits past the width in each row must be 0.
  void appendStripe(const unsigned char* image, Bytes& out);

 private:
  void codeRows(const unsigned char* image, unsigned long first, unsigned long end, bool reset);

  unsigned long width_, height_, bpl_, stripeLines_, stripes_;
  unsigned long next_ = 0;      // the stripe appendStripe codes next
  int templateX_ = 0;           // the adaptive pixel's distance to the left; 0: default place
  long atMoveLine_ = -1;        // the stripe's row where the template moved, -1 if it did not
  std::uint32_t states_[1024];  // probability state of each context (its Qe, row and MPS)
  Bytes coded_;                 // the current stripe's coded data
};
