#include "pages/start_url.hpp"

#include <cstddef>

namespace velto {
namespace {

// Percent-encodes exactly the bytes that would change how the shell reads its query ('%',
// '&', '#', '+', space, controls and every byte of a non-ASCII character); an ordinary URL or
// token keeps its bytes.
void append_query_value(std::string& url, std::string_view value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '%' || c == '&' || c == '#' || c == '+') {
      url.push_back('%');
      url.push_back(kDigits[byte >> 4]);
      url.push_back(kDigits[byte & 0xF]);
    } else {
      url.push_back(c);
    }
  }
}

constexpr std::string_view kHead = "velto://localhost/?api=";
constexpr std::string_view kTokenKey = "&token=";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // the writer uses upper-case digits only
}

// The inverse of append_query_value: every "%XX" back to its byte. The writer encodes every
// '&', so a raw one ends the value.
std::optional<std::string> read_query_value(std::string_view text) {
  std::string value;
  value.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') return std::nullopt;
    if (text[i] != '%') {
      value.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit(text[i + 1]);
    const int low = hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    value.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return value;
}

}  // namespace

std::optional<ShellStartParts> read_shell_start_url(std::string_view url) {
  if (!url.starts_with(kHead)) return std::nullopt;
  url.remove_prefix(kHead.size());
  const auto token_at = url.find(kTokenKey);
  auto api_base = read_query_value(url.substr(0, token_at));
  if (!api_base) return std::nullopt;
  ShellStartParts parts{std::move(*api_base), std::nullopt};
  if (token_at != std::string_view::npos) {
    auto token = read_query_value(url.substr(token_at + kTokenKey.size()));
    if (!token) return std::nullopt;
    parts.session_token = std::move(*token);
  }
  return parts;
}

std::string shell_start_url(std::string_view api_base,
                            const std::optional<std::string>& session_token) {
  std::string url = "velto://localhost/?api=";
  append_query_value(url, api_base);
  if (session_token) {
    url.append("&token=");
    append_query_value(url, *session_token);
  }
  return url;
}

}  // namespace velto
