#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto {

// "velto://localhost/?api={api_base}" plus "&token={token}" when a token is known; each value
// is percent-encoded where it would otherwise change how the query is read.
std::string shell_start_url(std::string_view api_base,
                            const std::optional<std::string>& session_token);

// The API base and token a URL of shell_start_url's form was built from; nothing for any other
// text.
struct ShellStartParts {
  std::string api_base;
  std::optional<std::string> session_token;
  bool operator==(const ShellStartParts&) const = default;
};
std::optional<ShellStartParts> read_shell_start_url(std::string_view url);

}  // namespace velto
