#pragma once
// Path rules as pure functions, so the Windows rules run in every build.
//
//                 Windows                            POSIX
//   separators    \ and / (only \ after \\?\)        /
//   join          a\b, none after "" or a trailing   a/b, the same
//                 \ or /
//   prefixes      C:  \\server\share  \\?\C:          none
//                 \\?\UNC\server\share  \\?\other
//                 \\.\device
//   "."           dropped, except leading a          dropped, except leading a
//                 relative path or in a \\?\ path    relative path
//   ".."          an ordinary name, never resolved   the same
//   letter case   counts, except a drive letter      counts
//   parent        C:\a\b -> C:\a, C:\a -> C:\,           /a/b -> /a, /a -> /,
//                 C:a -> C:, a -> "", C:\ -> ""        a -> "", / -> ""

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

/// True for the characters that separate names in `style` (outside a \\?\ path).
bool is_path_separator(char c, PathStyle style = native_path_style);

/// Appends `second` after one separator ("\" on Windows, "/" on POSIX); none
/// when `first` is empty or already ends with "\" or "/", in both styles, so a
/// Windows value read from a file joins alike in every build. `second` keeps
/// its own separators.
std::string join_path(std::string_view first, std::string_view second,
                      PathStyle style = native_path_style);

/// join_path in place: appends the separator and `name` to `path`.
void append_path_name(std::string& path, std::string_view name,
                      PathStyle style = native_path_style);

/// The folder that holds the last name of `path`: the path without that name
/// and the separators before it, a root kept ("/a" -> "/", "C:\\a" -> "C:\\").
/// Trailing separators are not a name ("/a/b/" -> "/a"). Empty when the path
/// has no name to drop (a root, a drive, a share, "") or is a bare name; a
/// drive-relative "C:a" gives "C:", the current folder of that drive.
std::string_view parent_folder(std::string_view path, PathStyle style = native_path_style);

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
  friend bool operator==(const PathComponent&, const PathComponent&) = default;
};

/// The components of `path`: an optional prefix, a root when the path has
/// one, then its names. Empty names and "." do not count, except a leading "."
/// of a relative path and any "." of a verbatim (\\?\) path. The texts point
/// into `path`.
std::vector<PathComponent> path_components(std::string_view path,
                                           PathStyle style = native_path_style);

/// True when both paths have the same components: same kinds, texts equal
/// exactly, except a drive letter, which matches in either case, and the
/// separators inside a prefix or forming the root, which may be either kind.
bool same_components(std::string_view a, std::string_view b, PathStyle style = native_path_style);

/// A text that two paths share exactly when same_components() holds for them:
/// each component's kind and text, with a drive letter lower-cased and the
/// separators inside a prefix made "\". Made to be hashed, never shown.
std::string comparison_key(std::string_view path, PathStyle style = native_path_style);

}  // namespace korvane
