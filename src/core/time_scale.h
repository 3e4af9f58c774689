#pragma once

#include <chrono>

// Every duration the kiosk waits for goes through scaled(), so that tests can run the real flows
// with timers shortened (a factor of 0.01 turns the 30 s idle timer into 300 ms) instead of
// sleeping the real length. The factor is 1 in the running kiosk.
namespace kelvo::TimeScale {

double factor();
void setFactorForTests(double factor);

// The duration in milliseconds after scaling; never below 1 ms for a positive duration.
int scaled(int milliseconds);
inline int scaled(std::chrono::milliseconds d) { return scaled(int(d.count())); }

} // namespace kelvo::TimeScale
