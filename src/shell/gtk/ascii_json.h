#pragma once
// A JSON text rewritten in ASCII: every character past U+007F becomes a
// \uXXXX escape (a surrogate pair above U+FFFF). JSON.parse gives the same
// value back, and a JavaScript engine keeps an ASCII text in one byte per
// character: a large answer costs half the memory and is read into a string
// far faster than UTF-8 with a few accents in it.

#include <cstddef>
#include <string_view>

namespace korvane::shell::gtk {

/// The size of the ASCII form of `json`.
std::size_t ascii_json_size(std::string_view json);

/// Writes the ASCII form of `json` to `out`, which holds ascii_json_size()
/// bytes. Outside strings a JSON text is ASCII already; an ill-formed UTF-8
/// sequence (none comes from the encoder) is written as U+FFFD.
void write_ascii_json(std::string_view json, char* out);

}  // namespace korvane::shell::gtk
