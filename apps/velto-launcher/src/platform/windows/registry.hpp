#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "common/registry_registration.hpp"

namespace velto::platform {

// Keys of HKEY_CURRENT_USER, created non-volatile with the rights to set values only.
class CurrentUserRegistry final : public RegistryWriter {
 public:
  std::expected<std::unique_ptr<RegistryKey>, RegistryStatus> create_key(
      std::string_view path) override;
};

// The text of value `name` (REG_SZ, or REG_EXPAND_SZ with its variables expanded) of key
// `path` under `root`, read through registry view `view` (0, KEY_WOW64_32KEY or
// KEY_WOW64_64KEY); nothing when the key, the value or text of that type is missing.
std::optional<std::wstring> read_registry_text(HKEY root, REGSAM view, const std::wstring& path,
                                               const std::wstring& name);

}  // namespace velto::platform
