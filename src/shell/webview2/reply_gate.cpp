#include "shell/webview2/reply_gate.h"

#include <algorithm>

namespace korvane::shell::win {

namespace {

// Tokens remembered per replaced document. A message that arrives later than
// this many navigations after its document left does not happen.
constexpr std::size_t kReplacedKept = 32;

}  // namespace

ReplyGate::ReplyGate(std::function<void(const std::string&, GatedReply)> post,
                     std::function<void(GatedReply)> drop)
    : post_(std::move(post)), drop_(std::move(drop)) {}

bool ReplyGate::replaced(const std::string& token) const {
  return std::find(replaced_.begin(), replaced_.end(), token) != replaced_.end();
}

bool ReplyGate::call_heard(const std::string& token) {
  if (replaced(token)) return false;
  if (!shown_) {
    shown_ = token;
    shown_ahead_ = !pending_.empty();
  } else if (*shown_ != token && !pending_.empty() && !shown_ahead_) {
    // The document the navigation brings, heard before its ContentLoading.
    replace_shown(token);
    shown_ahead_ = true;
  }
  return true;
}

void ReplyGate::reply(const std::string& token, GatedReply reply) {
  if (replaced(token)) {
    drop_(std::move(reply));
    return;
  }
  if (!pending_.empty()) {
    held_.emplace_back(token, std::move(reply));
    return;
  }
  post_(token, std::move(reply));
}

void ReplyGate::navigation_starting(std::uint64_t navigation) { pending_.insert(navigation); }

void ReplyGate::content_loading(std::uint64_t navigation) {
  pending_.erase(navigation);
  if (shown_ahead_) {
    shown_ahead_ = false;
  } else {
    replace_shown(std::nullopt);
  }
  release_when_settled();
}

void ReplyGate::navigation_completed(std::uint64_t navigation) {
  pending_.erase(navigation);
  release_when_settled();
}

void ReplyGate::replace_shown(std::optional<std::string> next) {
  if (shown_) {
    const std::string& gone = *shown_;
    std::erase_if(held_, [this, &gone](auto& held) {
      if (held.first != gone) return false;
      drop_(std::move(held.second));
      return true;
    });
    replaced_.push_back(gone);
    if (replaced_.size() > kReplacedKept) replaced_.pop_front();
  }
  shown_ = std::move(next);
}

void ReplyGate::release_when_settled() {
  if (!pending_.empty()) return;
  shown_ahead_ = false;
  auto held = std::move(held_);
  held_.clear();
  for (auto& [token, reply] : held) post_(token, std::move(reply));
}

}  // namespace korvane::shell::win
