#include "simulators/time_limit.h"

#include <gtest/gtest.h>

#include <memory>

namespace korvane {
namespace {

TEST(RunWithin, GivesTheAnswersInTimeAndNothingForAJobStillRunning) {
  // The blocked job waits on a future the test releases only at its end, as a
  // call into a dead mount would wait for its server.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  std::vector<std::function<int()>> jobs;
  jobs.push_back([] { return 1; });
  jobs.push_back([released] {
    released.wait();
    return 2;
  });
  jobs.push_back([] { return 3; });

  const auto answers = run_within(std::move(jobs), std::chrono::milliseconds(1000));
  release->set_value();

  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], 1);
  EXPECT_EQ(answers[1], std::nullopt);
  EXPECT_EQ(answers[2], 3);
}

}  // namespace
}  // namespace korvane
