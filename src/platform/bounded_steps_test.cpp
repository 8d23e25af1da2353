#include "platform/bounded_steps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/fs.h"

namespace korvane::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = 200ms;

// A call into a file system that stopped answering: it waits until the test
// lets it go, as it would wait for a server that is gone.
struct Hang {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> entered{0};

  std::function<int()> step(int value) {
    return [this, value, released = released] {
      ++entered;
      released.wait();
      return value;
    };
  }
  void answer() { release.set_value(); }
};

BoundedStep<int> quick(std::string path, int value, std::atomic<int>* runs = nullptr) {
  return {std::move(path), [value, runs] {
            if (runs) ++*runs;
            return value;
          }};
}

bool wait_for_no_stuck_step() {
  const auto until = Clock::now() + 10s;
  while (stuck_steps() != 0) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class BoundedStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(stuck_steps(), 0u) << "a stuck step of an earlier test";
    set_step_deadline(kDeadline);
  }
  void TearDown() override {
    EXPECT_TRUE(wait_for_no_stuck_step());
    set_step_deadline(saved_);
  }
  std::chrono::milliseconds saved_ = step_deadline();
};

TEST_F(BoundedStepsTest, StepsAnswerInOrderAwayFromTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  std::vector<BoundedStep<bool>> steps;
  for (int i = 0; i < 3; ++i) {
    steps.push_back(
        {"/a/" + std::to_string(i), [caller] { return std::this_thread::get_id() != caller; }});
  }
  const auto answers = run_bounded(std::move(steps));
  EXPECT_EQ(answers, (std::vector<std::optional<bool>>{true, true, true}));
}

TEST_F(BoundedStepsTest, AStepPastItsDeadlineGivesNothingAndTheStepsAfterItStillRun) {
  Hang hang;
  std::vector<BoundedStep<int>> steps;
  steps.push_back(quick("/shares/a", 1));
  steps.push_back({"/shares/gone", hang.step(2)});
  steps.push_back(quick("/shares/c", 3));

  const auto start = Clock::now();
  const auto answers = run_bounded(std::move(steps));
  const auto took = Clock::now() - start;

  EXPECT_EQ(answers, (std::vector<std::optional<int>>{1, std::nullopt, 3}));
  EXPECT_GE(took, kDeadline);
  EXPECT_LT(took, kDeadline + 1s);
  // Left behind, counted until the file system answers at last.
  EXPECT_EQ(stuck_steps(), 1u);
  EXPECT_TRUE(is_held_up("/shares/gone"));
  hang.answer();
  EXPECT_TRUE(wait_for_no_stuck_step());
  EXPECT_FALSE(is_held_up("/shares/gone"));
}

TEST_F(BoundedStepsTest, AStuckStepHoldsUpItsPathAndWhatLiesBelowWithoutAnotherThread) {
  Hang hang;
  ASSERT_EQ(run_bounded<int>("/shares/gone", hang.step(1)), std::nullopt);
  ASSERT_EQ(hang.entered.load(), 1);

  struct Case {
    const char* path;
    bool held_up;
  };
  const Case cases[] = {
      {"/shares/gone", true},
      {"/shares/gone/", true},
      {"/shares/gone/Pkg/manifest.json", true},
      {"/shares/gone-too", false},
      {"/shares", false},
      {"/shares/other", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::atomic<int> runs{0};
    const auto start = Clock::now();
    const auto answer = run_bounded(std::vector<BoundedStep<int>>{quick(c.path, 7, &runs)});
    EXPECT_LT(Clock::now() - start, kDeadline);
    EXPECT_EQ(answer.front(), c.held_up ? std::nullopt : std::optional<int>(7));
    EXPECT_EQ(runs.load(), c.held_up ? 0 : 1);
  }
  EXPECT_EQ(stuck_steps(), 1u);
  EXPECT_EQ(hang.entered.load(), 1);
  hang.answer();
}

TEST_F(BoundedStepsTest, AtTheBoundOfStuckStepsNothingStartsUntilOneReturns) {
  set_step_deadline(30ms);
  Hang hang;
  std::vector<BoundedStep<int>> steps;
  for (std::size_t i = 0; i < kMostStuckSteps + 2; ++i) {
    steps.push_back({"/shares/" + std::to_string(i), hang.step(1)});
  }
  const auto answers = run_bounded(std::move(steps));
  for (const auto& answer : answers) EXPECT_EQ(answer, std::nullopt);
  // The last two never started: the bound was reached before them.
  EXPECT_EQ(hang.entered.load(), static_cast<int>(kMostStuckSteps));
  EXPECT_EQ(stuck_steps(), kMostStuckSteps);

  std::atomic<int> runs{0};
  EXPECT_EQ(run_bounded(std::vector<BoundedStep<int>>{quick("/local", 1, &runs)}).front(),
            std::nullopt);
  EXPECT_EQ(runs.load(), 0);

  hang.answer();
  ASSERT_TRUE(wait_for_no_stuck_step());
  EXPECT_EQ(run_bounded(std::vector<BoundedStep<int>>{quick("/local", 1, &runs)}).front(), 1);
}

TEST_F(BoundedStepsTest, TheTimeOutIsTheSystemsOwnError) {
  const std::string text = system_error_text(timed_out_error());
#ifdef _WIN32
  EXPECT_TRUE(text.ends_with("(os error 121)")) << text;  // ERROR_SEM_TIMEOUT
#else
  EXPECT_TRUE(text.ends_with("(os error 110)")) << text;  // ETIMEDOUT
#endif
  EXPECT_EQ(or_timed_out<int>(std::nullopt).error(), timed_out_error());
}

}  // namespace
}  // namespace korvane::platform
