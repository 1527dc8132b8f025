#include "pages/handed_launch.hpp"

#include <string>
#include <utility>

#include "common/diagnostics.hpp"
#include "common/outside_text.hpp"
#include "shell/start_url.hpp"

namespace velto {

void receive_handed_launch(HandlerState& state, HandedLaunch launch) {
  if (state.shell_window != nullptr) state.shell_window->focus();
  log_line("handed launch: shell window raised, " + std::to_string(launch.open_urls.size()) +
           " page(s) to open");
  if (launch.shell && *launch.shell != state.shell_start) {
    // The page windows stay: they belong to the user, not to the session.
    const std::string url = shell_start_url(launch.shell->api_base, launch.shell->session_token);
    if (auto loaded = state.shell_webview->load_url(url); loaded) {
      log_line(
          "handed launch: shell loaded again with API base " +
          redact_outside(launch.shell->api_base) +
          (launch.shell->session_token ? " (with a session token)" : " (without a session token)"));
      state.shell_start = std::move(*launch.shell);
    } else {
      log_line("handed launch: the shell could not be loaded again: " + loaded.error());
    }
  }
  for (auto& url : launch.open_urls) {
    if (auto posted = state.proxy.post(OpenPage{std::move(url)}); !posted) {
      log_line("handed launch: queue failed: " + debug_text(posted.error()));
    }
  }
}

}  // namespace velto
