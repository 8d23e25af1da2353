/*
 * Turns KeyValues text into a tree in one forward pass and picks the library folders out of it. A
 * Reader keeps the position, the line count and the first error, which its methods share.
 * read_pairs takes a key and then a text or a block, calling itself for each block, so the call
 * depth follows the nesting. parse_keyvalues runs one Reader per text; steam_library_paths walks
 * the resulting tree and turns a parse error into an empty list.
 */
#include "simulators/keyvalues.h"

namespace korvane {
namespace {

// Bounds the recursion of read_pairs, so deep nesting in a file ends in an error and not in an
// exhausted stack.
constexpr int kMaxDepth = 64;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {
    // Unskipped, the three bytes would read as a bare key and the first quoted key would become
    // its value.
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }

  Result<KeyValues, KeyValuesError> read_file() {
    KeyValues root;
    root.is_block = true;
    if (!read_pairs(root, 0)) return Unexpected{std::move(error_)};
    return root;
  }

 private:
  // Reads pairs into `block` until its closing brace (depth > 0) or the end
  // of the text (depth 0).
  bool read_pairs(KeyValues& block, int depth) {
    for (;;) {
      skip_blanks_and_comments();
      // At depth 0 the end of the text is the normal end; inside a block it means a brace is still
      // open.
      if (at_end()) return depth == 0 || fail("missing }");
      if (peek() == '}') {
        if (depth == 0) return fail("} without {");
        ++pos_;
        return true;
      }
      if (peek() == '{') return fail("{ where a key was expected");

      KeyValues pair;
      // End, blanks and braces are ruled out by now, so read_text takes at least one character and
      // the loop always advances.
      pair.key = read_text();
      // An empty text is a valid key or value, so only failed_ tells a failure.
      if (failed_) return false;
      skip_blanks_and_comments();
      if (at_end()) return fail("key without a value");
      if (peek() == '}') return fail("key without a value");
      if (peek() == '{') {
        // The 64th nested block has depth + 1 == 64 and passes; the 65th fails.
        if (depth + 1 > kMaxDepth) return fail("blocks nested too deeply");
        ++pos_;
        pair.is_block = true;
        if (!read_pairs(pair, depth + 1)) return false;
      } else {
        pair.value = read_text();
        if (failed_) return false;
        skip_condition();
      }
      block.children.push_back(std::move(pair));
    }
  }

  // A quoted or a bare text.
  std::string read_text() {
    // The caller makes sure that a character is left, as peek does not check. A bare text stops
    // before a blank, quote or brace and knows no escapes.
    std::string out;
    if (peek() != '"') {
      while (!at_end() && !is_blank(peek()) && peek() != '"' && peek() != '{' && peek() != '}') {
        out += text_[pos_++];
      }
      return out;
    }
    const std::size_t start_line = line_;
    ++pos_;
    for (;;) {
      if (at_end()) {
        // An unclosed quote runs to the end of the text, so the error names the line where it
        // opened.
        line_ = start_line;
        fail("quote not closed");
        return out;
      }
      char c = text_[pos_++];
      if (c == '"') return out;
      if (c == '\n') ++line_;
      if (c == '\\' && !at_end()) {
        switch (peek()) {
          case '\\':
            c = '\\';
            ++pos_;
            break;
          case '"':
            c = '"';
            ++pos_;
            break;
          case 'n':
            c = '\n';
            ++pos_;
            break;
          case 't':
            c = '\t';
            ++pos_;
            break;
          default:
            break;  // kept as written, so a hand-written C:\Games survives
        }
      }
      out += c;
    }
  }

  // Drops a [$CONDITION] that follows a value on the same line.
  void skip_condition() {
    // A separate position, so that nothing is consumed unless a whole condition is found.
    std::size_t p = pos_;
    while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
    if (p >= text_.size() || text_[p] != '[') return;
    // Stopping at a line break keeps line_ right without counting here.
    const std::size_t close = text_.find_first_of("]\n", p);
    if (close == std::string_view::npos || text_[close] != ']') return;
    pos_ = close + 1;
  }

  void skip_blanks_and_comments() {
    while (!at_end()) {
      const char c = peek();
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (is_blank(c)) {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        const std::size_t end = text_.find('\n', pos_);
        // Stops on the line break, not past it, so the next turn counts the line.
        pos_ = end == std::string_view::npos ? text_.size() : end;
      } else {
        return;
      }
    }
  }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  bool fail(const char* message) {
    // The first error wins; the false result lets callers fail and return in one statement.
    if (!failed_) error_ = {line_, message};
    failed_ = true;
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  bool failed_ = false;
  KeyValuesError error_;
};

bool is_number(std::string_view key) {
  if (key.empty()) return false;
  for (const char c : key) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// The pointer leads into children, so it holds only while this block lives and its children stay
// unchanged.
const KeyValues* KeyValues::find(std::string_view wanted) const {
  for (const KeyValues& child : children) {
    if (equal_ignoring_ascii_case(child.key, wanted)) return &child;
  }
  return nullptr;
}

Result<KeyValues, KeyValuesError> parse_keyvalues(std::string_view text) {
  return Reader(text).read_file();
}

std::vector<std::string> steam_library_paths(std::string_view vdf_text) {
  std::vector<std::string> paths;
  const auto file = parse_keyvalues(vdf_text);
  if (!file) return paths;
  const KeyValues* folders = file->find("libraryfolders");
  if (folders == nullptr || !folders->is_block) return paths;
  // Beside the numbered entries sit scalars such as contentstatsid and
  // TimeNextStatsReport, which name no folder.
  for (const KeyValues& entry : folders->children) {
    if (!is_number(entry.key)) continue;
    // In "0" { "path" "/x" } the path is a child; in "1" "/x" the entry itself carries it.
    const KeyValues* path = entry.is_block ? entry.find("path") : &entry;
    if (path != nullptr && !path->is_block && !path->value.empty()) paths.push_back(path->value);
  }
  return paths;
}

}  // namespace korvane
