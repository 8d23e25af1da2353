#include "platform/cores.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace korvane::platform {
namespace {

// A process pinned to one processor (taskset, a container's CPU set) counts
// one core, whatever the machine has.
TEST(UsableCoresTest, CountsOnlyTheProcessorsThisThreadMayRunOn) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable_cores(), static_cast<std::size_t>(CPU_COUNT(&all)));

  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const std::size_t pinned = usable_cores();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(pinned, 1u);
}

}  // namespace
}  // namespace korvane::platform
