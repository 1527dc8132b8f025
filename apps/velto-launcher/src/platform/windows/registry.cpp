#include "platform/windows/registry.hpp"

#include <windows.h>

#include <cwchar>

#include "platform/windows/handles.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

// KEY_SET_VALUE | KEY_ENUMERATE_SUB_KEYS | READ_CONTROL: enough to write, nothing to read.
constexpr REGSAM kWriteAccess = 0x2000A;

class Win32RegistryKey final : public RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}

  RegistryStatus set_string(std::optional<std::string_view> name, std::string_view data) override {
    const std::wstring wide_name = name ? to_wide(*name) : std::wstring();
    const std::wstring wide_data = to_wide(data);
    // REG_SZ data is stored with its terminating NUL, and the size counts it.
    const auto size = static_cast<DWORD>((wide_data.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key_.get(), name ? wide_name.c_str() : nullptr, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(wide_data.c_str()), size);
  }

 private:
  unique_hkey key_;
};

}  // namespace

std::expected<std::unique_ptr<RegistryKey>, RegistryStatus> CurrentUserRegistry::create_key(
    std::string_view path) {
  const std::wstring wide_path = to_wide(path);
  HKEY key = nullptr;
  const LSTATUS status =
      RegCreateKeyExW(HKEY_CURRENT_USER, wide_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      kWriteAccess, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return std::unexpected(static_cast<RegistryStatus>(status));
  return std::make_unique<Win32RegistryKey>(key);
}

std::optional<std::wstring> read_registry_text(HKEY root, REGSAM view, const std::wstring& path,
                                               const std::wstring& name) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &raw) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const unique_hkey key(raw);
  // REG_EXPAND_SZ passes as REG_SZ once expanded, which RegGetValueW does unless told not to.
  constexpr DWORD kText = RRF_RT_REG_SZ;
  DWORD bytes = 0;
  if (RegGetValueW(key.get(), nullptr, name.c_str(), kText, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // An expanded text, or a value changed meanwhile, may need more room: the answer says how
  // much.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    const LSTATUS status =
        RegGetValueW(key.get(), nullptr, name.c_str(), kText, nullptr, value.data(), &bytes);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return std::nullopt;
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
  }
  return std::nullopt;
}

}  // namespace velto::platform
