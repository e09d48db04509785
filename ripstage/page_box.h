// A box on the page in PostScript points (1/72 inch): what the document scan
// finds in a bounding box statement and what the page geometry renders.
#pragma once

struct Box {
  int llx = -1;  // -1: no box given
  int lly = 0;
  int urx = 0;
  int ury = 0;
};

inline bool operator==(const Box& a, const Box& b) {
  return a.llx == b.llx && a.lly == b.lly && a.urx == b.urx && a.ury == b.ury;
}
