#include "platform/os.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "common/command_line.hpp"
#include "platform/windows/files.hpp"
#include "platform/windows/os_error.hpp"
#include "platform/windows/registry.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

class Win32OsServices final : public OsServices {
 public:
  std::vector<std::string> arguments() const override {
    const wchar_t* command_line = GetCommandLineW();
    if (command_line == nullptr) return {};
    const std::wstring_view wide(command_line);
    return split_windows_command_line(std::u16string(wide.begin(), wide.end()));
  }

  std::expected<std::string, std::string> executable_path() const override {
    auto name = module_file_name();
    if (!name) return std::unexpected(os_error_text(name.error()));
    return from_wide(*name);
  }

  std::optional<std::string> environment_variable(std::string_view name) const override {
    const std::wstring wide_name = to_wide(name);
    std::wstring value(64, L'\0');
    for (;;) {
      SetLastError(ERROR_SUCCESS);
      const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
      if (length == 0) {
        // Zero is both "absent" and "set to the empty text".
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      if (length < value.size()) {
        value.resize(length);
        break;
      }
      value.resize(length);  // too small: `length` counts the terminating NUL
    }
    if (!is_valid_utf16(value)) return std::nullopt;
    return from_wide(value);
  }

  std::string local_data_folder() const override {
    wchar_t* path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
    std::string folder = SUCCEEDED(result) && path != nullptr ? from_wide(path) : ".";
    CoTaskMemFree(path);
    return folder;
  }

  char path_separator() const override { return '\\'; }

  bool path_exists(const std::string& path) const override {
    return GetFileAttributesW(to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::optional<std::string> canonical_path(const std::string& path) const override {
    return final_path_name(path);
  }

  std::expected<std::string, std::string> read_file(const std::string& path) const override {
    return read_whole_file(path);
  }

  std::expected<void, std::string> create_directories(const std::string& path) const override {
    return create_folder_tree(path);
  }

  std::expected<void, std::string> replace_file(const std::string& path,
                                                std::string_view content) const override {
    return replace_whole_file(path, content);
  }

  std::expected<bool, std::string> secure_private_folder(const std::string& path) const override {
    return platform::secure_private_folder(path);
  }

  bool is_symbolic_link(const std::string& path) const override { return is_reparse_point(path); }

  std::expected<std::string, std::string> register_launch_protocol(
      const std::string& exe) const override {
    CurrentUserRegistry registry;
    if (auto written = write_launch_protocol_entries(registry, exe); !written) {
      return std::unexpected(std::move(written.error()));
    }
    return std::string("HKCU");
  }
};

}  // namespace

// The arguments come from GetCommandLineW, which keeps what the C runtime's argv may have lost
// in a code-page conversion.
std::unique_ptr<OsServices> make_os_services(int /*argc*/, char** /*argv*/) {
  return std::make_unique<Win32OsServices>();
}

}  // namespace velto::platform
