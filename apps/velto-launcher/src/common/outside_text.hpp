#pragma once

#include <string>
#include <string_view>

namespace velto {

// Every session token begins with this; compared byte for byte.
inline constexpr std::string_view kTokenPrefix = "QV-";

// Outside text (arguments, links, URLs, page titles, request paths) made safe for one
// diagnostic line: token values become "…" (what follows "token=" in any case, the value of
// anything that looks like a token flag such as "--tokn=" or "-token <value>", and every word
// that begins with the token prefix), and C0 controls and DEL are written as "\xNN" so that
// no outside text can end the line or forge another. Ordinary text keeps its exact bytes.
std::string redact_outside(std::string_view text);

// redact_outside(text) between single quotes, the way lines quote outside text.
std::string quote_outside(std::string_view text);

// True for an argument that names a token-like flag with its value in the next argument
// ("-token", "--tokn", "/token"): callers hide that next argument too.
bool is_bare_token_flag(std::string_view argument);

}  // namespace velto
