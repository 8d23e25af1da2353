#pragma once
// What each system implements under the portable half of the platform layer
// (fs.cpp). Not part of the platform's interface: only src/platform includes it.

#include <string>
#include <string_view>

#include "core/result.h"

namespace korvane::platform::native {

/// Creates one folder. A folder already there is no error; anything else in
/// its place fails with the system's own code for that.
Result<void> make_directory(const std::string& path);

/// True when `error` says that a folder on the way to a path is missing.
bool is_missing_parent(SystemError error);

/// Creates a file that must not exist yet, holding `bytes`, flushed to disk.
Result<void> write_new_file(const std::string& path, std::string_view bytes);

/// The system's message for an error code, as the system words it.
std::string system_message(int code);

/// The system's own code for an operation that timed out.
int timed_out_code();

/// The identifier of this process.
unsigned long process_id();

/// A fresh name for a temporary file beside `path`: the prefix that
/// remove_abandoned_temporary_files() looks for, the process and a counter.
std::string temporary_file_name(const std::string& path);

}  // namespace korvane::platform::native
