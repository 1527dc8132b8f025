#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/os.hpp"

namespace velto {

inline constexpr std::string_view kDefaultApiBase = "http://127.0.0.1:4000";

// The backend's base URL: the launch text when it is an http(s) URL, else VELTO_API_BASE
// (blanks and trailing "/" removed), else the default. Always logs the result.
std::string resolve_api_base(const platform::OsServices& os,
                             const std::optional<std::string>& launch_api);

// The same choice in two steps, so that the token step between them knows the API base
// before the API-base lines are written.
struct ApiBaseChoice {
  std::string api_base;
  bool from_launch = false;            // the launch text passed the check and is used
  std::optional<std::string> refused;  // a launch text that failed the check
};
ApiBaseChoice choose_api_base(const platform::OsServices& os,
                              const std::optional<std::string>& launch_api);
// Writes the refusal line (if any) and the API-base line.
void log_api_base(const ApiBaseChoice& choice);

}  // namespace velto
