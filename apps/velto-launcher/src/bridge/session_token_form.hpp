#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto {

// The token in checked form (blanks and leading U+FEFF removed, at least 8 UTF-8 bytes,
// beginning with the prefix), or nothing.
std::optional<std::string> check_session_token(std::string_view text);

}  // namespace velto
