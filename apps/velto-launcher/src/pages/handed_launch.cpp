#include "pages/handed_launch.hpp"

#include <optional>
#include <string>
#include <utility>

#include "common/diagnostics.hpp"
#include "common/outside_text.hpp"
#include "pages/start_url.hpp"

namespace velto {

void receive_handed_launch(HandlerState& state, HandedLaunch launch) {
  if (state.shell_window != nullptr) state.shell_window->focus();
  log_line("handed launch: shell window raised, " + std::to_string(launch.open_urls.size()) +
           " page(s) to open");
  // A token alone goes to the running shell's API base; an API base comes with the token that
  // start settled for it (none, or the one stored with it), never with ours.
  // The shell view's own start URL is the one record of what the shell was loaded with.
  const auto current = read_shell_start_url(state.shell_webview->start_url());
  std::optional<ShellStartParts> next;
  if (launch.api_base) {
    next = ShellStartParts{std::move(*launch.api_base), std::move(launch.session_token)};
  } else if (launch.session_token && current) {
    next = ShellStartParts{current->api_base, std::move(launch.session_token)};
  }
  if (next && next != current) {
    // The page windows stay: they belong to the user, not to the session.
    const std::string url = shell_start_url(next->api_base, next->session_token);
    if (auto loaded = state.shell_webview->load_url(url); loaded) {
      log_line("handed launch: shell loaded again with API base " + redact_outside(next->api_base) +
               (next->session_token ? " (with a session token)" : " (without a session token)"));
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
