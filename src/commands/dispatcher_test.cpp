#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/command_workers.h"
#include "core/path_rules.h"
#include "testing/hung_folder.h"
#include "testing/test_support.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using korvane::testing::ScopedEnvironment;
using korvane::testing::TempDir;

// Collects the answers of calls, from any thread.
class AnswerLog {
 public:
  AnswerChannel channel(int id) {
    return [this, id](CommandAnswer answer) {
      std::lock_guard lock(mutex_);
      answers_.push_back({id, std::move(answer)});
      changed_.notify_all();
    };
  }
  std::vector<std::pair<int, CommandAnswer>> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return answers_.size() >= count; });
    return answers_;
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int, CommandAnswer>> answers_;
};

// A picker that stays open until the test closes it.
class GatedPicker final : public FolderPicker {
 public:
  FolderChoice pick_folder() override {
    std::unique_lock lock(mutex_);
    ++opened_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    return PickCancelled{};
  }
  void wait_until_open(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return opened_ >= count; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int opened_ = 0;
  bool released_ = false;
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.app.config_folder = [this] { return std::optional<std::string>(config_.path()); };
    services_.app.folder_picker = &picker_;
    services_.spawn = [this](std::function<void()> task) { tasks_.emplace_back(std::move(task)); };
  }
  void TearDown() override {
    picker_.release();
    for (auto& task : tasks_) task.join();
  }

  ScopedEnvironment local_{"LOCALAPPDATA", std::nullopt};
  ScopedEnvironment roaming_{"APPDATA", std::nullopt};
  testing::HomeWithoutSteam no_steam_;
  TempDir config_;
  GatedPicker picker_;
  std::vector<std::thread> tasks_;
  ShellServices services_;
  AnswerLog log_;
};

TEST_F(DispatcherTest, UnknownNamesAreDeclinedAndLeftUnanswered) {
  for (const char* name : {"List_folders", "diagnose ", "", "add-folder", "dialog.open"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(dispatch({name, nlohmann::json::object(), log_.channel(0)}, services_));
  }
  EXPECT_EQ(log_.size(), 0u);
}

TEST_F(DispatcherTest, EveryCommandAnswersOnceFromAWorkerAfterTheDispatchReturned) {
  // folders.txt stops answering: a body run on the caller's thread would hold
  // it for the deadline.
  testing::ScopedStepDeadline deadline(300ms);
  testing::HungFolder hung(join_path(config_.path(), "folders.txt"));
  const nlohmann::json noisy = {{"app", 1}, {"path", "x"}};
  const auto caller = std::this_thread::get_id();
  std::mutex mutex;
  std::vector<std::thread::id> answered_on;
  int id = 0;
  for (const char* name : {"list_folders", "scan_folders", "diagnose"}) {
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    const auto log_channel = log_.channel(id++);
    ASSERT_TRUE(dispatch({name, noisy,
                          [&, log_channel](CommandAnswer answer) {
                            {
                              std::lock_guard lock(mutex);
                              answered_on.push_back(std::this_thread::get_id());
                            }
                            log_channel(std::move(answer));
                          }},
                         services_));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
  }
  const auto answers = log_.wait_for(3);
  EXPECT_EQ(answers.size(), 3u);
  for (const auto& [call, answer] : answers) {
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, "[]");
  }
  std::lock_guard lock(mutex);
  for (const auto& thread : answered_on) EXPECT_NE(thread, caller);
}

TEST(CommandWorkersTest, ABurstBeyondTheCapWaitsInTheOrderItCame) {
  CommandWorkers workers(2);
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, most_running = 0;
  bool released = false;
  std::vector<int> started;
  for (int i = 0; i < 6; ++i) {
    workers.run([&, i] {
      std::unique_lock lock(mutex);
      started.push_back(i);
      most_running = std::max(most_running, ++running);
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      --running;
      changed.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return started.size() == 2; });
  // The others wait for a free worker rather than a thread each.
  EXPECT_FALSE(changed.wait_for(lock, 200ms, [&] { return started.size() > 2; }));
  released = true;
  changed.notify_all();
  changed.wait(lock, [&] { return started.size() == 6 && running == 0; });
  EXPECT_EQ(most_running, 2);
  lock.unlock();

  // One worker takes the calls strictly in the order they came (with more,
  // two taken in order may still start in either order).
  std::vector<int> order;
  {
    CommandWorkers one(1);
    for (int i = 0; i < 5; ++i) {
      one.run([&, i] {
        std::lock_guard guard(mutex);
        order.push_back(i);
        changed.notify_all();
      });
    }
    lock.lock();
    changed.wait(lock, [&] { return order.size() == 5; });
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(DispatcherTest, AddFolderAnswersLaterWhileOtherCallsGoOn) {
  ASSERT_TRUE(dispatch({"add_folder", {}, log_.channel(1)}, services_));
  ASSERT_TRUE(dispatch({"add_folder", {}, log_.channel(2)}, services_));
  picker_.wait_until_open(2);  // both dialogs open at once
  ASSERT_TRUE(dispatch({"list_folders", {}, log_.channel(3)}, services_));
  auto answers = log_.wait_for(1);
  EXPECT_EQ(answers[0].first, 3);  // served while the dialogs are open
  picker_.release();
  answers = log_.wait_for(3);
  for (const auto& [call, answer] : answers) {
    EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "[]");
  }
}

// A call that brings a sink gets its value written there, after what the
// sink held, with the same bytes as the text answer; a failure stays a text.
TEST_F(DispatcherTest, AValueGoesIntoTheCallsSinkAfterWhatItHeld) {
  auto sink = std::make_shared<StringSink>();
  *sink += "HEAD";
  ASSERT_TRUE(dispatch({"list_folders", {}, log_.channel(1)}, services_));
  ASSERT_TRUE(dispatch({"list_folders", {}, log_.channel(2), sink}, services_));
  auto failing = std::make_shared<StringSink>();
  ASSERT_TRUE(dispatch({"remove_folder", {}, log_.channel(3), failing}, services_));
  auto answers = log_.wait_for(3);
  std::sort(answers.begin(), answers.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  ASSERT_TRUE(answers[0].second.ok);
  const auto& written = answers[1].second;
  ASSERT_TRUE(written.ok);
  EXPECT_EQ(written.written, sink);
  EXPECT_EQ(written.json, "");
  EXPECT_EQ(sink->view(), "HEAD" + answers[0].second.json);
  const auto& failed = answers[2].second;
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.written, nullptr);
  EXPECT_NE(failed.json.find("missing required key path"), std::string::npos) << failed.json;
}

TEST(ReadStringArgumentTest, ReadsAStringOrNamesTheFault) {
  const std::string prefix = "invalid args `path` for command `remove_folder`: ";
  struct Case {
    const char* args;
    std::optional<std::string> value;
    std::string error;
  };
  const Case cases[] = {
      {R"({"path":"D:\\Addons"})", "D:\\Addons", ""},
      {R"({"path":""})", "", ""},
      {R"({"path":"x","app":5})", "x", ""},
      {R"({})", std::nullopt, "command remove_folder missing required key path"},
      {R"([])", std::nullopt, "command remove_folder missing required key path"},
      {R"({"Path":"x"})", std::nullopt, "command remove_folder missing required key path"},
      {R"({"path":7})", std::nullopt, "invalid type: number `7`, expected a string"},
      {R"({"path":true})", std::nullopt, "invalid type: boolean `true`, expected a string"},
      {R"({"path":["x"]})", std::nullopt, "invalid type: array, expected a string"},
      {R"({"path":{}})", std::nullopt, "invalid type: object, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto result =
        read_string_argument(nlohmann::json::parse(c.args), "remove_folder", "path");
    if (c.value) {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(*result, *c.value);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), prefix + c.error);
    }
  }
}

}  // namespace
}  // namespace korvane
