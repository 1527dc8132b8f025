#include "pages/page_title.hpp"

namespace velto {

std::string page_window_title(std::string_view url) {
  static constexpr std::string_view kAppTitle = "QOVA Velto";
  std::string_view host = url;
  if (host.starts_with("https://")) {
    host.remove_prefix(8);
  } else if (host.starts_with("http://")) {
    host.remove_prefix(7);
  }
  // User info ends before the authority does: an "@" in a query or fragment names no host.
  const std::string_view authority = host.substr(0, host.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    host.remove_prefix(at + 1);
  }
  host = host.substr(0, host.find('/'));
  if (host.empty()) return std::string(kAppTitle);
  std::string title(host);
  title.append(" - ").append(kAppTitle);
  return title;
}

}  // namespace velto
