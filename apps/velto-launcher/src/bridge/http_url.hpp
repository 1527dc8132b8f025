#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto {

// The http(s) URL rule: trims Unicode white space, removes every trailing "/", then requires
// an "http://" or "https://" prefix and at least 9 bytes. Returns the cleaned text, or nothing.
// Applying it to its own result gives the same text.
std::optional<std::string> normalize_http_url(std::string_view text);

// The URL a page window may show: the http(s) URL rule, and no C0 control character left in
// the result. Engines cut a URL at a NUL or drop tabs and newlines, so such a URL would load
// something other than what is stored, reported and logged.
std::optional<std::string> normalize_page_url(std::string_view text);

}  // namespace velto
