#pragma once
// Steam's KeyValues text files (libraryfolders.vdf, appmanifest_*.acf):
//
//   "libraryfolders"          // a key and a block of pairs
//   {
//       "0" { "path" "C:\\Program Files (x86)\\Steam" }
//       contentstatsid "-123"  // keys and values may go unquoted
//   }
//
// Quoted texts know four escapes, \\ \" \n and \t; any other backslash stays
// as written. "//" starts a comment outside quotes. A condition such as
// [$WIN32] after a value is read and dropped: Steam's own files carry none.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace korvane {

/// One key with either a text value or a block of pairs.
struct KeyValues {
  std::string key;
  std::string value;                ///< a text value; empty for a block
  std::vector<KeyValues> children;  ///< a block's pairs, in file order
  bool is_block = false;

  /// The first pair of this block with `key`, letters compared without regard
  /// to ASCII case: Steam has written both "LibraryFolders" and
  /// "libraryfolders" over the years. Null when there is none.
  const KeyValues* find(std::string_view key) const;
};

struct KeyValuesError {
  std::size_t line = 0;  ///< 1-based line where reading stopped
  std::string message;
};

/// Reads a whole KeyValues text. The pairs at the top level become the
/// children of the returned block, whose own key is empty. A UTF-8 byte-order
/// mark at the start is skipped. Unbalanced braces, a key without its value,
/// an unclosed quote and blocks nested more than 64 deep are errors.
Result<KeyValues, KeyValuesError> parse_keyvalues(std::string_view text);

/// The library folders that a libraryfolders.vdf text lists, in file order:
/// the numbered pairs under its root key "libraryfolders", each a block with a
/// "path" (since 2021) or the path itself (before). Entries without a path are
/// left out; a text that does not parse lists none.
std::vector<std::string> steam_library_paths(std::string_view vdf_text);

}  // namespace korvane
