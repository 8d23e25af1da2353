#include "shell/zoom.h"

#include <array>

namespace korvane::shell {
namespace {

// The steps browsers offer, so users find the levels they know.
constexpr std::array<double, 13> kSteps = {0.3,  0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                           1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Levels within this of a step count as that step (engines round them).
constexpr double kSlack = 0.001;

}  // namespace

double next_zoom_level(double current, int direction) {
  if (direction == 0) return 1.0;
  if (direction > 0) {
    for (double step : kSteps)
      if (step > current + kSlack) return step;
    return kSteps.back();
  }
  for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it)
    if (*it < current - kSlack) return *it;
  return kSteps.front();
}

}  // namespace korvane::shell
