// The gamma curve that derives the lighter screens from FINE_TAry_128. Kept
// free of the tables themselves, so that the table generator shares it.
#include <algorithm>
#include <cmath>

#include "threshold_tables.h"

void gammaLut(float g, unsigned char lut[256]) {
  for (int i = 0; i < 256; ++i) {
    float ratio = static_cast<float>(i) / 255.0f;
    float curve = static_cast<float>(std::pow(static_cast<double>(ratio), static_cast<double>(g)));
    float scaled = curve * 255.0f;
    lut[i] = static_cast<unsigned char>(static_cast<int>(static_cast<double>(scaled) + 0.5));
  }
}

void deriveGammaTable(const unsigned char* in, float g, unsigned char* out) {
  unsigned char lut[256];
  gammaLut(g, lut);
  for (int i = 0; i < 128 * 128; ++i) {
    int t1 = std::clamp<int>(in[i], 1, 254);
    out[i] = static_cast<unsigned char>(std::clamp<int>(lut[t1], 1, 254));
  }
}
