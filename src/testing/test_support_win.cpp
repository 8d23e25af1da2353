#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "platform/wtf8.h"
#include "testing/test_support.h"
#include "testing/wine_support_win.h"

namespace korvane::testing {
namespace {

std::wstring to_wide(const std::string& wtf8) {
  const auto utf16 = platform::wtf8_to_utf16(wtf8);
  EXPECT_TRUE(utf16.has_value()) << "not WTF-8: " << wtf8;
  return utf16 ? std::wstring(utf16->begin(), utf16->end()) : std::wstring();
}

}  // namespace

bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void set_environment_variable(const char* name, const std::optional<std::string>& value) {
  const std::wstring wide_name = to_wide(name);
  // The C runtime keeps its own copy of the environment: update it first (it
  // may pass the value on lossily), then set the exact value for the Win32
  // calls the code under test makes.
  if (value) {
    const std::wstring wide_value = to_wide(*value);
    // An empty value removes the variable from the runtime's copy; Win32 keeps it.
    ::_wputenv_s(wide_name.c_str(), wide_value.c_str());
    ::SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
  } else {
    ::_wputenv_s(wide_name.c_str(), L"");
    ::SetEnvironmentVariableW(wide_name.c_str(), nullptr);
  }
}

std::optional<std::string> get_environment_variable(const char* name) {
  const std::wstring wide_name = to_wide(name);
  const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  value.resize(length < size ? length : 0);
  return platform::utf16_to_wtf8(std::u16string(value.begin(), value.end()));
}

bool make_symbolic_link(const std::string& target, const std::string& link) {
  if (running_under_wine()) {
    const auto unix_target = wine::unix_path(target);
    const auto unix_link = wine::unix_path(link);
    return unix_target && unix_link &&
           wine::run_linux_program("/bin/ln", {"-s", *unix_target, *unix_link}) == 0;
  }
  // Needs developer mode or the symbolic-link privilege; without them, skip.
  return ::CreateSymbolicLinkW(
             to_wide(link).c_str(), to_wide(target).c_str(),
             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
}

bool remove_tree_with_system_tools(const std::string& path) {
  if (!running_under_wine()) return false;
  const auto unix_folder = wine::unix_path(path);
  return unix_folder && wine::run_linux_program("/bin/rm", {"-rf", "--", *unix_folder}) == 0;
}

namespace wine {

std::optional<std::string> unix_path(const std::string& windows_path) {
  using Convert = char*(CDECL*)(LPCWSTR);
  const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (convert == nullptr) return std::nullopt;
  char* converted = convert(to_wide(windows_path).c_str());
  if (converted == nullptr) return std::nullopt;
  std::string out = converted;
  ::HeapFree(::GetProcessHeap(), 0, converted);
  return out;
}

// Quotes one argument so that the Windows command-line rules give it back
// unchanged: backslashes are literal unless they precede a quote.
std::wstring quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::optional<int> run_linux_program(const std::string& program,
                                     const std::vector<std::string>& arguments) {
  if (!running_under_wine()) return std::nullopt;
  // Wine starts an ELF program given by its Windows path (Z: is the Unix
  // root) but hands back no process to wait for, so the program runs under a
  // shell that writes its exit code to a marker file, and the marker is
  // awaited.
  static std::atomic<unsigned> counter{0};
  wchar_t temp_folder[MAX_PATH + 1];
  if (::GetTempPathW(MAX_PATH + 1, temp_folder) == 0) return std::nullopt;
  const std::wstring marker = std::wstring(temp_folder) + L"korvane-linux-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter.fetch_add(1)) + L".status";
  const auto unix_marker =
      unix_path(platform::utf16_to_wtf8(std::u16string(marker.begin(), marker.end())));
  if (!unix_marker) return std::nullopt;

  std::wstring command_line =
      quoted(L"/bin/sh") + L" -c " +
      quoted(L"m=$1; shift; \"$@\"; echo $? > \"$m.part\" && mv \"$m.part\" \"$m\"") + L" sh " +
      quoted(to_wide(*unix_marker)) + L" " + quoted(to_wide(program));
  for (const auto& argument : arguments) command_line += L" " + quoted(to_wide(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(L"Z:\\bin\\sh", command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
    return std::nullopt;
  if (process.hThread) ::CloseHandle(process.hThread);
  if (process.hProcess) ::CloseHandle(process.hProcess);

  for (int waited_ms = 0; waited_ms < 30000; waited_ms += 10) {
    HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      char text[16] = {};
      DWORD got = 0;
      ::ReadFile(file, text, sizeof text - 1, &got, nullptr);
      ::CloseHandle(file);
      ::DeleteFileW(marker.c_str());
      return std::atoi(text);
    }
    ::Sleep(10);
  }
  return std::nullopt;
}

std::optional<std::string> prefix() {
  if (!running_under_wine()) return std::nullopt;
  auto value = get_environment_variable("KORVANE_WINE_UNIX_PREFIX");
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::wstring windows_path(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  std::wstring wide = to_wide(path);
  for (auto& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

}  // namespace wine

}  // namespace korvane::testing
