#include "shell/run_shell.hpp"

#include <utility>

#include "bridge/app_event.hpp"
#include "bridge/handed_launch.hpp"
#include "bridge/shell_message.hpp"
#include "common/diagnostics.hpp"
#include "pages/event_handler.hpp"
#include "pages/handler_state.hpp"
#include "pages/process_lines.hpp"
#include "shell/scheme_server.hpp"
#include "shell/shell_view_guard.hpp"
#include "pages/start_url.hpp"
#include "shell/title_log.hpp"

namespace velto {
namespace {

constexpr double kShellWidth = 1440.0;
constexpr double kShellHeight = 900.0;

int fatal_stop(const std::string& message) {
  write_standard_error(message + "\n");
  return kFatalExitStatus;
}

}  // namespace

int run_shell(LaunchConfig config, const platform::OsServices& os,
              const EventLoopFactory& make_event_loop,
              std::unique_ptr<platform::InstanceListener> listener) {
  auto loop = make_event_loop();
  if (!loop) return fatal_stop(loop.error());
  platform::EventLoop& event_loop = **loop;

  platform::EventProxy main_proxy = event_loop.create_proxy();
  platform::EventProxy message_proxy = event_loop.create_proxy();

  // Later starts are answered from now on, so that one waiting for us is not kept waiting while
  // the shell is built; what they hand over is handled once the loop runs, after the shell
  // window exists. Released before the loop, as its thread posts through its own proxy.
  const auto channel = std::move(listener);
  if (channel) {
    auto receiver = std::make_shared<HandOverReceiver>(event_loop.create_proxy(),
                                                       platform::current_process_id());
    channel->start(
        [receiver](std::string message) { return receiver->receive(std::move(message)); });
  }

  // Queued now, handled once the loop runs: after the shell window and web view exist.
  for (auto& url : config.open_urls) {
    if (auto posted = main_proxy.post(OpenPage{std::move(url)}); !posted) {
      log_line("--open queue failed: " + debug_text(posted.error()));
    }
  }

  platform::WindowTarget& target = event_loop.window_target();
  // Kept until the process ends; the handler only needs its id.
  auto shell_window = target.create_window({"QOVA Velto", kShellWidth, kShellHeight});
  if (!shell_window) return fatal_stop("Failed to create window: " + shell_window.error());

  platform::WebViewSettings settings;
  settings.start_url = shell_start_url(config.api_base, config.session_token);
  settings.on_document_title = make_title_callback(title_logging_enabled(os));
  settings.scheme = platform::PrivateScheme{
      "velto", [&os, web_root = config.web_root](std::string_view request_uri) {
        return serve_scheme_request(os, web_root, request_uri);
      }};
  settings.on_message = [proxy = std::move(message_proxy)](std::string message) {
    handle_shell_message(message, proxy);
  };
  settings.developer_tools = false;
  guard_shell_view(settings);
  // A shell whose engine process ends is loaded again at its start URL, so the launcher stays
  // usable without a restart.
  report_web_process(settings, "shell");

  auto shell_webview = target.create_web_view(**shell_window, std::move(settings));
  if (!shell_webview) return fatal_stop("Failed to create WebView: " + shell_webview.error());

  HandlerState state{
      std::move(main_proxy), std::move(*shell_webview), {}, 1, (*shell_window)->id()};
  state.shell_window = shell_window->get();
  return event_loop.run(make_loop_handler(std::move(state)));
}

}  // namespace velto
