#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto {

// Decodes a text that holds exactly one JSON string literal, optionally surrounded by JSON white
// space. Escapes follow JSON, surrogate pairs included; an unpaired surrogate escape becomes
// U+FFFD. Nothing when the text is anything else (empty, another JSON type, a malformed string,
// more text after the string). The text is decoded in its own buffer, which the result takes
// over: pass a captured page by moving it in.
std::optional<std::string> decode_json_string(std::string text);

}  // namespace velto
