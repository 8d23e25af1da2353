// Large replies through shared buffers, against doubles of the SDK's
// interfaces that allocate as the runtime does: CreateSharedBuffer makes a
// section backed by the paging file and maps it into the process. The view's
// double records what PostSharedBufferToScript and PostWebMessageAsString
// receive, in order, as the top document would get them.

#include "shell/webview2/shared_answers_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>
#include <vector>

#include "shell/access_policy.h"
#include "shell/webview2/backend_win.h"
#include "shell/webview2/text_win.h"
#include "shell/webview2/shared_buffer_doubles_win.h"
#include "webview2_stubs.h"

namespace korvane::shell::win {
namespace {

using namespace doubles;

template <class Stub>
class FakeNavigationArgs : public Stub {
 public:
  explicit FakeNavigationArgs(UINT64 id) : id_(id) {}
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) {
    *success = TRUE;
    return S_OK;
  }

 private:
  UINT64 id_;
};

constexpr const char* kOwnPage = "korvane://localhost/index.html";
const std::string kToken = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

/// An answer of exactly `size` bytes, with text beyond ASCII in it.
std::string scan_answer(std::size_t size) {
  std::string json = "[\"Caf\xC3\xA9 \xE4\xB8\x96\xE7\x95\x8C ";
  json.append(size - json.size() - 2, 'x');
  return json + "\"]";
}

// The backend wired to the doubles; the page's scan_folders is answered at
// once with `answer`, add_folder later from another thread. Work posted to
// the window's thread waits until run_posted().
class SharedAnswersTest : public ::testing::Test {
 protected:
  SharedAnswersTest()
      : bridge_(
            AccessPolicy::agent(),
            [this](CommandCall call, const ShellServices&) {
              if (call.name == "scan_folders") {
                call.answer({true, answer_});
                return true;
              }
              if (call.name == "add_folder") {
                held_.push_back(call.answer);
                return true;
              }
              return false;
            },
            ShellServices{}) {}

  void attach() {
    backend_ = std::make_unique<WebView2Backend>(
        "main", bridge_, [](std::string_view) { return ContentFile{}; },
        WebView2Backend::Hooks{[this](std::function<void()> work) {
                                 std::lock_guard lock(mutex_);
                                 posted_.push_back(std::move(work));
                               },
                               [](const std::string&) {}});
    backend_->attach(environment_.Get(), view_.Get(), true, [](HRESULT) {});
    ASSERT_TRUE(view_->on_message);
  }

  void run_posted() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return;
        work = std::move(posted_.front());
        posted_.pop_front();
      }
      work();
    }
  }

  void call(int id, const std::string& name) {
    view_->source = kOwnPage;
    const std::string message =
        kToken + " " +
        nlohmann::json{{"id", id}, {"cmd", nlohmann::json(name).dump()}, {"args", "{}"}}.dump();
    view_->on_message->Invoke(view_.Get(), make<FakeMessage>(kOwnPage, message).Get());
    run_posted();
  }

  template <class Args>
  static ComPtr<Args> navigation(UINT64 id) {
    return make<FakeNavigationArgs<Args>>(id);
  }

  std::string reply(int id) const {
    return R"({"id":)" + std::to_string(id) + R"(,"ok":true,"value":)" + answer_ + "}";
  }

  std::string answer_ = scan_answer(100 * 1024);
  ComPtr<FakeView> view_ = make<FakeView>();
  ComPtr<FakeEnvironment> environment_ = make<FakeEnvironment>();
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::vector<AnswerChannel> held_;
  Bridge bridge_;
  std::unique_ptr<WebView2Backend> backend_;
};

TEST_F(SharedAnswersTest, ALargeReplyReachesTheTopDocumentReadOnlyInABufferUnderAOneTimeName) {
  attach();
  call(7, "scan_folders");
  call(8, "scan_folders");

  ASSERT_EQ(view_->delivered.size(), 4u);
  std::vector<std::string> names;
  for (int id : {7, 8}) {
    SCOPED_TRACE(id);
    const Delivery& buffer = view_->delivered[2 * (id - 7)];
    const Delivery& take = view_->delivered[2 * (id - 7) + 1];
    // The buffer goes first: the relay holds it by the time its name comes.
    ASSERT_TRUE(buffer.buffer);
    EXPECT_EQ(buffer.access, COREWEBVIEW2_SHARED_BUFFER_ACCESS_READ_ONLY);
    EXPECT_EQ(buffer.bytes, reply(id)) << "the buffer holds the exact reply, and nothing more";
    const auto data = nlohmann::json::parse(buffer.data);
    const std::string name = data.value("name", "");
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{32}"))) << buffer.data;
    EXPECT_EQ(data,
              nlohmann::json({{"name", name}, {"length", reply(id).size()}, {"token", kToken}}));
    EXPECT_FALSE(take.buffer);
    EXPECT_EQ(take.message,
              kToken + R"( {"take":")" + name + R"(","id":)" + std::to_string(id) + "}");
    names.push_back(name);
  }
  EXPECT_NE(names[0], names[1]);
  ASSERT_EQ(environment_->made.size(), 2u);
  EXPECT_EQ(environment_->sizes[0], reply(7).size());
  // "Closing the buffer object on native side doesn't impact access from
  // Script": the agent keeps nothing once the buffer is posted.
  EXPECT_TRUE(environment_->made[0]->closed);
  EXPECT_TRUE(environment_->made[1]->closed);
}

TEST_F(SharedAnswersTest, OtherRepliesTakeTheStringRoad) {
  struct Case {
    const char* what;
    std::size_t size;
    bool environment12 = true;
    bool view17 = true;
    HRESULT create = S_OK;
    HRESULT post = S_OK;
  };
  const Case cases[] = {
      {"small", kLargeAnswerBytes - 1},
      {"no ICoreWebView2Environment12", kLargeAnswerBytes, false},
      {"no ICoreWebView2_17", kLargeAnswerBytes, true, false},
      {"no buffer made", kLargeAnswerBytes, true, true, E_OUTOFMEMORY},
      {"the buffer not posted", kLargeAnswerBytes, true, true, S_OK, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view_ = make<FakeView>();
    environment_ = make<FakeEnvironment>();
    environment_->shared_buffers = c.environment12;
    environment_->create = c.create;
    view_->shared_buffers = c.view17;
    view_->post_buffer = c.post;
    answer_ = scan_answer(c.size);
    attach();
    call(3, "scan_folders");
    ASSERT_EQ(view_->delivered.size(), 1u);
    EXPECT_FALSE(view_->delivered[0].buffer);
    EXPECT_EQ(view_->delivered[0].message, kToken + " " + reply(3));
    for (const auto& buffer : environment_->made) EXPECT_TRUE(buffer->closed);
  }
  // The first size that takes a buffer.
  view_ = make<FakeView>();
  environment_ = make<FakeEnvironment>();
  answer_ = scan_answer(kLargeAnswerBytes);
  attach();
  call(3, "scan_folders");
  ASSERT_FALSE(view_->delivered.empty());
  EXPECT_TRUE(view_->delivered[0].buffer);
}

// Replies wait while a navigation is pending: a large one is sent when the
// navigation ends without a new document ("there may or may not be a
// ContentLoading event"), and closed unsent once one has committed.
TEST_F(SharedAnswersTest, ALargeReplyWaitsForANavigationAndIsClosedUnsentWhenTheDocumentGoes) {
  attach();
  view_->on_navigation->Invoke(view_.Get(),
                               navigation<StubICoreWebView2NavigationStartingEventArgs>(1).Get());
  call(1, "scan_folders");
  EXPECT_TRUE(view_->delivered.empty());
  view_->on_navigation_completed->Invoke(
      view_.Get(), navigation<StubICoreWebView2NavigationCompletedEventArgs>(1).Get());
  ASSERT_EQ(view_->delivered.size(), 2u);
  EXPECT_TRUE(view_->delivered[0].buffer);

  view_->delivered.clear();
  call(2, "scan_folders");
  view_->delivered.clear();
  view_->on_navigation->Invoke(view_.Get(),
                               navigation<StubICoreWebView2NavigationStartingEventArgs>(2).Get());
  call(3, "scan_folders");
  ASSERT_EQ(environment_->made.size(), 3u);
  EXPECT_FALSE(environment_->made[2]->closed) << "held while the navigation is pending";
  view_->on_content_loading->Invoke(view_.Get(),
                                    navigation<StubICoreWebView2ContentLoadingEventArgs>(2).Get());
  view_->on_navigation_completed->Invoke(
      view_.Get(), navigation<StubICoreWebView2NavigationCompletedEventArgs>(2).Get());
  EXPECT_TRUE(view_->delivered.empty());
  EXPECT_TRUE(environment_->made[2]->closed);
}

// "It isn't safe to use the WebView2 from another thread": a large answer
// from the add_folder thread is written into its buffer there, through a
// mapping of that thread's own, while every WebView2 object stays on the
// window's thread. Should the window close meanwhile, the answer is simply
// lost with it.
TEST_F(SharedAnswersTest,
       ALargeReplyFromAnotherThreadIsWrittenThereWithoutTouchingWebView2Objects) {
  attach();
  call(4, "add_folder");
  ASSERT_EQ(held_.size(), 1u);
  com_stub_threads().take();
  std::atomic<bool> done = false;
  std::thread::id answering;
  std::thread dialog([&, answer = held_[0]] {
    answering = std::this_thread::get_id();
    answer({true, answer_});
    done = true;
  });
  while (!done) {
    run_posted();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  dialog.join();
  run_posted();
  EXPECT_FALSE(com_stub_threads().take().contains(answering));
  ASSERT_EQ(view_->delivered.size(), 2u);
  EXPECT_EQ(view_->delivered[0].bytes, reply(4));

  // The window's queue is gone: the request for a buffer is dropped, and so
  // is the answer.
  call(5, "add_folder");
  ASSERT_EQ(held_.size(), 2u);
  view_->delivered.clear();
  std::thread late([&, answer = held_[1]] { answer({true, answer_}); });
  while (true) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (!posted_.empty()) {
        work = std::move(posted_.front());
        posted_.pop_front();
      }
    }
    if (work) {
      work = nullptr;  // dropped unrun, as a closed window's queue does
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  late.join();
  backend_.reset();
  run_posted();
  EXPECT_TRUE(view_->delivered.empty());
  EXPECT_EQ(environment_->made.size(), 1u);
}

}  // namespace
}  // namespace korvane::shell::win
