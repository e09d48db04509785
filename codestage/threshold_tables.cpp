/*
 * Settles which screen the job uses, from gammaSelect: either HalftoneFlagOFF alone is set, or
 * Halftone_tbl is filled by copying or deriving.
 */
#include <algorithm>

#include "codestage_job.h"
#include "threshold_tables.h"

const unsigned char MATRIX[16] = {
    56,  168, 104, 40,   //
    120, 200, 248, 184,  //
    152, 216, 232, 136,  //
    8,   72,  88,  24,
};

namespace {

// Gamma values by GammaDarkness index; 0 switches the fine screen off.
constexpr float kGammaValues[6] = {0.0f, 4.0f, 2.0f, 1.65f, 1.35f, 1.0f};

}  // namespace

void prepareThresholdTable(CodestageJob& job) {
  const int select = job.gammaSelect;
  const float g = (select >= 0 && select < 6) ? kGammaValues[select] : 0.0f;
  if (g == 0.0f) {
    job.HalftoneFlagOFF = 1;
    return;
  }
  job.HalftoneFlagOFF = 0;
  // Exact comparison works because g is copied from the same float literals: index 3 takes the
  // ready table, index 2 (2.0) is derived.
  if (g == 1.0f) {
    std::copy_n(FINE_TAry_128, job.Halftone_tbl.size(), job.Halftone_tbl.begin());
  } else if (g == 1.65f) {
    std::copy_n(FINE_TAry_Normal_128, job.Halftone_tbl.size(), job.Halftone_tbl.begin());
  } else {
    deriveGammaTable(FINE_TAry_128, g, job.Halftone_tbl.data());
  }
}
