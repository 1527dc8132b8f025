#pragma once

// Helpers for the Windows tests: real temporary folders, and child processes started through
// CreateProcessW with a crafted command line whose standard streams go to files.

#include <windows.h>

#include <chrono>
#include <expected>
#include <map>
#include <string>
#include <vector>

namespace velto::testing {

// A fresh folder under the user's temporary folder, named by its final path (no "\\?\"),
// removed with everything in it.
class WinTempDir {
 public:
  WinTempDir();
  ~WinTempDir();
  WinTempDir(const WinTempDir&) = delete;
  WinTempDir& operator=(const WinTempDir&) = delete;

  const std::wstring& path() const { return path_; }
  std::string utf8() const;
  // Writes `content` to `relative` under the folder, creating folders on the way.
  std::wstring write(const std::wstring& relative, const std::string& content = {}) const;

 private:
  std::wstring path_;
};

struct ProcessResult {
  DWORD exit_code = 0;
  std::string standard_output;
  std::string standard_error;
};

struct ProcessOptions {
  std::wstring working_folder;                             // empty: the parent's
  std::map<std::wstring, std::wstring> extra_environment;  // set only for the child
  bool give_standard_error = true;  // false: the child inherits no error handle at all
  std::chrono::milliseconds timeout{60'000};
  // When set, the child is terminated (exit code 99) as soon as this event is signalled.
  HANDLE terminate_on = nullptr;
};

// Starts `exe` with exactly `command_line` and waits for it to end (or ends it).
std::expected<ProcessResult, std::string> run_process(const std::wstring& exe,
                                                      const std::wstring& command_line,
                                                      const ProcessOptions& options = {});

// The running test program's full path, and a file beside it.
std::wstring this_executable();
std::wstring beside_this_executable(const std::wstring& name);

// Splits captured output into lines, each keeping its "\n".
std::vector<std::string> lines_of(const std::string& text);

// The environment variable that makes the test program act as a child (see main.cpp).
inline constexpr wchar_t kChildModeVariable[] = L"VELTO_WINDOWS_TEST_CHILD";

// Options that start the test program itself as the child `mode`.
inline ProcessOptions child_mode(const wchar_t* mode) {
  ProcessOptions options;
  options.extra_environment[kChildModeVariable] = mode;
  return options;
}

}  // namespace velto::testing
