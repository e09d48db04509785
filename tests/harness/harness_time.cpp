// The waiting limits of the tests, stretched for slow builds.
#include <cstdlib>

#include "harness_time.h"

double timeScaleFrom(const char* text) {
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // Anything but a plain number from 1 to 100 (a typo, "fast", "0") leaves the limits as they are.
  return (*end == '\0' && value >= 1.0 && value <= 100.0) ? value : 1.0;
}

double testTimeScale() {
  static const double scale = timeScaleFrom(std::getenv("VORN_TEST_TIME_SCALE"));
  return scale;
}

std::chrono::steady_clock::duration scaledTimeout(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds * testTimeScale()));
}

std::chrono::steady_clock::time_point deadlineAfter(double seconds) {
  return std::chrono::steady_clock::now() + scaledTimeout(seconds);
}
