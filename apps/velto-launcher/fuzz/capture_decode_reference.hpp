#pragma once

#include <optional>
#include <string>

namespace velto::fuzz {

// The word-at-a-time capture decoder the vectorised one replaced; same contract as
// decode_json_string.
std::optional<std::string> decode_json_string_reference(std::string text);

}  // namespace velto::fuzz
