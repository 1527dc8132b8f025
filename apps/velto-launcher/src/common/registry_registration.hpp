#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// A registry status code as the system returns it (0 is success).
using RegistryStatus = std::int32_t;

// One open key of the current user's hive; destroying it closes the key.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // Sets a string value; no name means the key's unnamed (default) value.
  virtual RegistryStatus set_string(std::optional<std::string_view> name,
                                    std::string_view data) = 0;
};

// Creates or opens keys under the current user's hive, for writing values.
class RegistryWriter {
 public:
  virtual ~RegistryWriter() = default;
  virtual std::expected<std::unique_ptr<RegistryKey>, RegistryStatus> create_key(
      std::string_view path) = 0;
};

// Writes the four values that make `exe` the handler of qova-velto: links, in order, each
// key opened and closed on its own. Stops at the first failing call; the error names it, e.g.
// "RegSetValueExW('Software\Classes\qova-velto\DefaultIcon', (default)) -> 5".
std::expected<void, std::string> write_launch_protocol_entries(RegistryWriter& registry,
                                                               std::string_view exe);

}  // namespace velto
