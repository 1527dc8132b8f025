#include "bridge/http_url.hpp"

#include "common/text.hpp"

namespace velto {

std::optional<std::string> normalize_http_url(std::string_view text) {
  std::string_view url = trim_unicode_white_space(text);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  if (url.empty()) return std::nullopt;
  if (!url.starts_with("http://") && !url.starts_with("https://")) return std::nullopt;
  if (url.size() < 9) return std::nullopt;
  return std::string(url);
}

std::optional<std::string> normalize_page_url(std::string_view text) {
  auto url = normalize_http_url(text);
  if (!url) return std::nullopt;
  for (const char c : *url) {
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  }
  return url;
}

}  // namespace velto
