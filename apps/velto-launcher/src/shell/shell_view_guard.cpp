#include "shell/shell_view_guard.hpp"

#include <string>

#include "common/diagnostics.hpp"
#include "common/outside_text.hpp"
#include "pages/refusal_lines.hpp"

namespace velto {

bool shell_may_show(std::string_view url) {
  // Byte for byte: the scheme server answers only this host, and a look-alike is not the shell.
  return url.starts_with("velto://localhost/");
}

namespace {

platform::NavigationDecision shell_navigation_decision(std::string_view url) {
  if (shell_may_show(url)) return platform::NavigationDecision::allow;
  log_line("shell view navigation cancelled: " + quote_outside(url));
  return platform::NavigationDecision::cancel;
}

}  // namespace

void guard_shell_view(platform::WebViewSettings& settings) {
  settings.on_navigation = shell_navigation_decision;
  // Frames inside the shell show the shell's own documents only: a frame of another origin, or
  // one a document makes itself, could ask for what the shell is refused in its name.
  settings.on_frame_navigation = shell_navigation_decision;
  settings.on_new_window = [](std::string url) {
    log_line("shell view new window refused: " + quote_outside(url));
  };
  settings.on_download_refused = [](std::string url) {
    log_line("shell view download refused: " + quote_outside(url));
  };
  // The shell gets no power, no fullscreen and no context menu ("Save as" would write a
  // document whose address holds the session token).
  report_refusals(settings, "shell");
  settings.fullscreen_in_view = false;
  settings.context_menu = platform::ContextMenu::none;
}

}  // namespace velto
