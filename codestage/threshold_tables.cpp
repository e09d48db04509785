#include <cstring>

#include "codestage_state.h"
#include "threshold_tables.h"

const unsigned char MATRIX[16] = {
    56,  168, 104, 40,   //
    120, 200, 248, 184,  //
    152, 216, 232, 136,  //
    8,   72,  88,  24,
};

const float gammaValues[6] = {0.0f, 4.0f, 2.0f, 1.65f, 1.35f, 1.0f};

void prepareThresholdTable(int select) {
  float g = (select >= 0 && select < 6) ? gammaValues[select] : 0.0f;
  if (g == 0.0f) {
    HalftoneFlagOFF = 1;
    return;
  }
  HalftoneFlagOFF = 0;
  if (g == 1.0f) {
    std::memcpy(Halftone_tbl, FINE_TAry_128, sizeof Halftone_tbl);
  } else if (g == 1.65f) {
    std::memcpy(Halftone_tbl, FINE_TAry_Normal_128, sizeof Halftone_tbl);
  } else {
    deriveGammaTable(FINE_TAry_128, g, Halftone_tbl);
  }
}
