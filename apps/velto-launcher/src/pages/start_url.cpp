#include "pages/start_url.hpp"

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

}  // namespace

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
