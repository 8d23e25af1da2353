#pragma once
// The compact JSON text of the wire records, written by hand: member order,
// escapes and the absence of blanks are part of the contract with the page.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/answer_sink.h"

namespace korvane {

/// Appends `bytes` as a JSON string: \" \\ \b \t \n \f \r, other characters
/// below U+0020 as \u00xx, everything else as it is. Bytes that are not valid
/// UTF-8 are decoded as they are copied, each maximal ill-formed subpart as
/// one U+FFFD, so the output is always valid JSON text.
/// When `out` is ascii_only(), every character past U+007F is written as a
/// \uXXXX escape instead (a surrogate pair past U+FFFF), ill-formed bytes as
/// \ufffd.
void append_json_string(AnswerSink& out, std::string_view bytes);

/// Appends the JSON text `json` with every character past U+007F as an
/// escape, as append_json_string writes for an ascii_only() sink: the same
/// value. Ill-formed UTF-8 (none comes from the encoders) becomes \ufffd.
void append_ascii_json(AnswerSink& out, std::string_view json);

/// The room append_json_string takes at first for `size` bytes of text:
/// reserving it beforehand keeps the string from growing (text full of
/// escapes may still take more).
std::size_t json_string_room(std::size_t size);

/// The most room append_json_string can take for `size` bytes of text, every
/// byte escaped as \u00XX (a byte of ill-formed UTF-8 takes three).
inline std::size_t json_string_most_room(std::size_t size) { return 6 * size + 2; }

/// A string member's value, or null when there is none.
void append_json_string_or_null(AnswerSink& out, std::optional<std::string_view> text);

inline void append_json_bool(AnswerSink& out, bool value) { out += value ? "true" : "false"; }

/// An error text as the failure value of a call: a bare JSON string.
std::string json_error(std::string_view text);

}  // namespace korvane
