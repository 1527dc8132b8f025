#include "shell/shell_view_guard.hpp"

#include <string>

#include "common/diagnostics.hpp"
#include "common/outside_text.hpp"

namespace velto {

bool shell_may_show(std::string_view url) {
  // Byte for byte: the scheme server answers only this host, and a look-alike is not the shell.
  return url.starts_with("velto://localhost/");
}

void guard_shell_view(platform::WebViewSettings& settings) {
  settings.on_navigation = [](std::string_view url) {
    if (shell_may_show(url)) return platform::NavigationDecision::allow;
    log_line("shell view navigation cancelled: " + quote_outside(url));
    return platform::NavigationDecision::cancel;
  };
  settings.on_new_window = [](std::string url) {
    log_line("shell view new window refused: " + quote_outside(url));
  };
  settings.on_download_refused = [](std::string url) {
    log_line("shell view download refused: " + quote_outside(url));
  };
}

}  // namespace velto
