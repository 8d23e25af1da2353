#pragma once
// Windows paths written inside a Wine prefix (the UserCfg.opt of a simulator
// run by Proton) turned into the Linux path that Wine itself would open:
//
//   C:\users\steamuser\AppData    <prefix>/dosdevices/c: -> <prefix>/drive_c/users/...
//   Z:\home\u\MSFS                <prefix>/dosdevices/z: -> /home/u/MSFS
//   D:\MSFS                       <prefix>/dosdevices/d: -> wherever the user pointed it
//   \\server\share, \\?\C:\x      not mapped: no folder rather than a guess
//
// Each name is then looked up as Wine does: exactly first, and when that
// fails, without regard to letter case.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

/// An absolute path on a lettered drive, with "." and ".." already resolved
/// as Windows resolves them (".." never climbs above the drive root).
struct DrivePath {
  char letter;  ///< lower case, as the links in dosdevices are named
  std::vector<std::string> names;
  friend bool operator==(const DrivePath&, const DrivePath&) = default;
};

/// `X:\a\b` or `X:/a/b` as a DrivePath; nothing for every other form (UNC,
/// \\?\ and \\.\ paths, relative and drive-relative paths).
std::optional<DrivePath> parse_drive_path(std::string_view windows_path);

/// The name of `folder`'s entry that Wine would open for `name`: `name`
/// itself when it is there, else the first entry equal to it without regard
/// to letter case. Nothing when there is none.
std::optional<std::string> name_in_folder(const std::string& folder, const std::string& name);

/// Flatpak's Steam sees its own home: the sandbox's `home` is stored in
/// `stored_in` on the host (~/.var/app/com.valvesoftware.Steam).
struct SandboxHome {
  std::string home;
  std::string stored_in;
  friend bool operator==(const SandboxHome&, const SandboxHome&) = default;
};

/// The host path for a path that a sandboxed Steam wrote: under the home, the
/// stored copy when it exists, else the path as written (a folder the user
/// shared with the sandbox); elsewhere the path as written.
std::string host_path(const std::optional<SandboxHome>& sandbox, const std::string& path);

/// A Wine prefix: the folder that holds dosdevices/ and drive_c/.
struct WinePrefix {
  std::string path;
  std::optional<SandboxHome> sandbox;
  friend bool operator==(const WinePrefix&, const WinePrefix&) = default;
};

/// The Linux path that Wine in `prefix` opens for `windows_path`: the drive
/// through its dosdevices link (c: and z: fall back to drive_c and / when the
/// link is missing), then each name matched exactly, else without regard to
/// case; names that do not exist are kept as written. Nothing when the path
/// cannot be mapped: a form parse_drive_path refuses, or a letter with no link.
std::optional<std::string> linux_path_in_prefix(const WinePrefix& prefix,
                                                std::string_view windows_path);

}  // namespace korvane
