#include "main/api_base.hpp"

#include <utility>

#include "bridge/http_url.hpp"
#include "common/diagnostics.hpp"
#include "common/outside_text.hpp"
#include "common/text.hpp"

namespace velto {
namespace {

// The environment's value is trusted as given apart from cleaning: no scheme check.
std::optional<std::string> api_base_from_environment(const platform::OsServices& os) {
  const auto value = os.environment_variable("VELTO_API_BASE");
  if (!value) return std::nullopt;
  std::string_view cleaned = trim_unicode_white_space(*value);
  while (cleaned.ends_with('/')) cleaned.remove_suffix(1);
  if (cleaned.empty()) return std::nullopt;
  return std::string(cleaned);
}

}  // namespace

ApiBaseChoice choose_api_base(const platform::OsServices& os,
                              const std::optional<std::string>& launch_api) {
  ApiBaseChoice choice;
  if (launch_api) {
    if (auto normalized = normalize_http_url(*launch_api)) {
      choice.api_base = std::move(*normalized);
      choice.from_launch = true;
      return choice;
    }
    choice.refused = *launch_api;
  }
  choice.api_base = api_base_from_environment(os).value_or(std::string(kDefaultApiBase));
  return choice;
}

void log_api_base(const ApiBaseChoice& choice) {
  if (choice.refused) log_line("refusing non-http launch api: " + quote_outside(*choice.refused));
  log_line("API base: " + redact_outside(choice.api_base));
}

std::string resolve_api_base(const platform::OsServices& os,
                             const std::optional<std::string>& launch_api) {
  ApiBaseChoice choice = choose_api_base(os, launch_api);
  log_api_base(choice);
  return std::move(choice.api_base);
}

}  // namespace velto
