#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto {

// "velto://localhost/?api={api_base}" plus "&token={token}" when a token is known; each value
// is percent-encoded where it would otherwise change how the query is read.
std::string shell_start_url(std::string_view api_base,
                            const std::optional<std::string>& session_token);

}  // namespace velto
