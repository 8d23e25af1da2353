#pragma once
// Path rules as pure functions, so the Windows rules run in every build.
//
//                 Windows                          POSIX
//   separators    \ and / (only \ after \\?\)      /
//   join          a\b  (none after a trailing \ or /, none after "")   a/b
//   prefixes      C:  \\server\share  \\?\C:  \\?\UNC\server\share
//                 \\?\other  \\.\device            none
//   letter case   counts, except a drive letter   counts

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

enum class PathStyle { windows, posix };

#ifdef _WIN32
inline constexpr PathStyle native_path_style = PathStyle::windows;
#else
inline constexpr PathStyle native_path_style = PathStyle::posix;
#endif

/// Appends `second` after one separator ("\" on Windows, "/" on POSIX); none
/// when `first` is empty or already ends with "\" or "/". `second` keeps its
/// own separators.
std::string join_path(std::string_view first, std::string_view second,
                      PathStyle style = native_path_style);

struct PathComponent {
  enum class Kind {
    drive,           ///< C:
    unc,             ///< \\server\share
    verbatim_drive,  ///< \\?\C:
    verbatim_unc,    ///< \\?\UNC\server\share
    verbatim,        ///< \\?\other
    device,          ///< \\.\device
    root,            ///< the root separator
    current_dir,     ///< "." leading a relative path
    name,            ///< an ordinary name, ".." included
  };
  Kind kind;
  std::string_view text;  ///< the component as written (for root, the separator)
};

/// The components of `path`: an optional prefix, a root when the path has
/// one, then its names. Empty names and "." do not count, except a leading "."
/// of a relative path and any name of a verbatim path.
std::vector<PathComponent> path_components(std::string_view path,
                                           PathStyle style = native_path_style);

/// True when both paths have the same components: same kinds, texts equal
/// exactly, except a drive letter, which matches in either case.
bool same_components(std::string_view a, std::string_view b,
                     PathStyle style = native_path_style);

}  // namespace korvane
