/*
 * Checks next_zoom_level one call at a time against a table of levels on, between and beyond the
 * steps.
 */
#include "shell/zoom.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::shell {
namespace {

TEST(ZoomTest, StepsInOutAndBack) {
  struct Case {
    double current;
    int direction;
    double expected;
  };
  // 5.0 lies above the last step, so zooming out lands on 3.0, the first step below it.
  const Case cases[] = {
      {1.0, 1, 1.1},  {1.0, -1, 0.9}, {1.1, 1, 1.25},   {0.9, -1, 0.8},
      {3.0, 1, 3.0},  {0.3, -1, 0.3}, {2.5, 1, 3.0},    {0.5, -1, 0.3},
      {1.2, 1, 1.25}, {1.2, -1, 1.1}, {1.0004, 1, 1.1}, {5.0, -1, 3.0},
      {0.1, 1, 0.3},  {2.0, 0, 1.0},  {0.3, 0, 1.0},    {0.67, 1, 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + " direction " + std::to_string(c.direction));
    EXPECT_DOUBLE_EQ(next_zoom_level(c.current, c.direction), c.expected);
  }
}

}  // namespace
}  // namespace korvane::shell
