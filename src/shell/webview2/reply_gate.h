#pragma once
// Which replies reach the top document, and when, while WebView2 navigates.
// Kept free of Windows: the backend feeds it the view's navigation events
// and the relay tokens of the calls it hears, on the window's thread only.
//
// A navigation may replace the document or not: an external scheme, a
// download or a 204 answer raise NavigationStarting and NavigationCompleted
// but no ContentLoading, and the page that asked is still there. So replies
// wait while a navigation is pending, are dropped once a new document has
// committed, and go out when the navigation ends without one.
//
// Web messages are not sequenced with those events: a new document's first
// call may arrive before its ContentLoading. Each document's relay signs its
// calls with a token of its own, so a token other than the shown document's
// while a navigation is pending is the new document itself. Its
// NavigationStarting always came first: the runtime waits for the host's
// handler before it even asks for the new document.
//
// A reply is its text, or the number of a large one kept aside by the
// backend; the gate says when to send it and when it is dropped for good.
//
// Where the events leave a doubt (a document whose first call comes during a
// navigation may be the old one or the new one), the gate keeps the reply:
// the relay of any other document drops a reply that is not under its own
// token, whereas a reply dropped here would leave a shown page waiting.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvane::shell::win {

/// A reply to one call: its text, or `aside`, the number of a reply that
/// the backend keeps elsewhere (0: none).
struct GatedReply {
  std::string text;
  std::uint64_t aside = 0;
};

class ReplyGate {
 public:
  /// `post` sends a reply, made under the token it is given, to the view's
  /// top document; `drop` hears of each reply that will never be sent.
  ReplyGate(std::function<void(const std::string& token, GatedReply reply)> post,
            std::function<void(GatedReply reply)> drop);

  /// A call of the top document under `token`; false when that document has
  /// been replaced already, so that nothing runs for it.
  bool call_heard(const std::string& token);
  /// The reply to the call made under `token`.
  void reply(const std::string& token, GatedReply reply);

  void navigation_starting(std::uint64_t navigation);
  void content_loading(std::uint64_t navigation);
  void navigation_completed(std::uint64_t navigation);

 private:
  void replace_shown(std::optional<std::string> next);
  void release_when_settled();
  bool replaced(const std::string& token) const;

  std::function<void(const std::string&, GatedReply)> post_;
  std::function<void(GatedReply)> drop_;
  /// The token of the document believed shown, once it has called.
  std::optional<std::string> shown_;
  /// The shown document made its first call while a navigation was pending:
  /// that navigation's ContentLoading is its own, and replaces nothing.
  bool shown_ahead_ = false;
  std::set<std::uint64_t> pending_;
  /// Tokens of replaced documents, the latest few: a late message of one
  /// runs nothing.
  std::deque<std::string> replaced_;
  std::vector<std::pair<std::string, GatedReply>> held_;
};

}  // namespace korvane::shell::win
