#pragma once
// When a page that stopped answering is replaced by the landing page.
// ProcessFailed reports an unresponsive render process "every few seconds
// until the renderer process has become responsive again": the landing page
// is loaded on the first report of a hang, and again only once that load has
// settled, so that one hang costs one reload rather than one every few
// seconds.

#include <cstdint>
#include <set>

namespace korvane::shell::win {

class HangReload {
 public:
  /// Whether an unresponsive page is to be replaced now.
  bool due() const { return !reloading_; }

  /// The landing page is being loaded in place of the page.
  void reloading() {
    reloading_ = true;
    since_.clear();
  }

  void navigation_starting(std::uint64_t id) {
    if (reloading_) since_.insert(id);
  }

  /// A new document has committed: the one that hung is gone.
  void content_loading() { settle(); }

  /// A navigation begun since the reload ended without a new document
  /// (refused, cancelled, failed): a hang seen after it is reloaded again.
  void navigation_completed(std::uint64_t id) {
    if (since_.contains(id)) settle();
  }

 private:
  void settle() {
    reloading_ = false;
    since_.clear();
  }

  bool reloading_ = false;
  /// The navigations begun since the reload; the landing page's is one.
  std::set<std::uint64_t> since_;
};

}  // namespace korvane::shell::win
