#pragma once

#include "common/registry_registration.hpp"

namespace velto::platform {

// Keys of HKEY_CURRENT_USER, created non-volatile with the rights to set values only.
class CurrentUserRegistry final : public RegistryWriter {
 public:
  std::expected<std::unique_ptr<RegistryKey>, RegistryStatus> create_key(
      std::string_view path) override;
};

}  // namespace velto::platform
