// The waiting limits of the tests, stretched for slow builds.
#pragma once

#include <chrono>

// How much longer than usual every waiting limit of the tests is:
// VORN_TEST_TIME_SCALE from the environment (a number from 1 to 100; the
// sanitizer run sets it, since its programs run several times slower), else 1.
// It stretches limits only: how long something took is never checked.
double testTimeScale();
// The factor a text of VORN_TEST_TIME_SCALE (or nullptr) gives.
double timeScaleFrom(const char* text);
// seconds stretched by testTimeScale().
std::chrono::steady_clock::duration scaledTimeout(double seconds);
// The moment scaledTimeout(seconds) from now.
std::chrono::steady_clock::time_point deadlineAfter(double seconds);
