#include "common/registry_registration.hpp"

#include <array>

namespace velto {
namespace {

struct Entry {
  std::string_view key;
  std::optional<std::string_view> name;  // nothing: the unnamed value
  std::string data;
};

}  // namespace

std::expected<void, std::string> write_launch_protocol_entries(RegistryWriter& registry,
                                                               std::string_view exe) {
  const std::string exe_text(exe);
  const std::array<Entry, 4> entries{{
      {"Software\\Classes\\qova-velto", std::nullopt, "URL:QOVA Velto Launch"},
      {"Software\\Classes\\qova-velto", "URL Protocol", ""},
      {"Software\\Classes\\qova-velto\\DefaultIcon", std::nullopt, exe_text + ",0"},
      {"Software\\Classes\\qova-velto\\shell\\open\\command", std::nullopt,
       "\"" + exe_text + "\" \"%1\""},
  }};
  for (const Entry& entry : entries) {
    auto key = registry.create_key(entry.key);
    if (!key) {
      return std::unexpected("RegCreateKeyExW('" + std::string(entry.key) + "') -> " +
                             std::to_string(key.error()));
    }
    const RegistryStatus status = (*key)->set_string(entry.name, entry.data);
    key->reset();  // closed whether or not the value was set
    if (status != 0) {
      return std::unexpected("RegSetValueExW('" + std::string(entry.key) + "', " +
                             std::string(entry.name.value_or("(default)")) + ") -> " +
                             std::to_string(status));
    }
  }
  return {};
}

}  // namespace velto
