#include "platform/windows/web_view.hpp"

#include <utility>

#include "platform/windows/webview2_environment.hpp"
#include "platform/windows/webview2_runtime.hpp"
#include "platform/windows/webview2_web_view.hpp"

namespace velto::platform {

namespace {

// The program's one environment, started with its first web view (the shell's) and shared by
// every later one for as long as any of them lives: page windows open without starting the
// runtime again, and a runtime update during the session cannot split the program across two
// browser processes of different versions on one user-data folder.
std::weak_ptr<WebView2Environment>& program_environment() {
  static std::weak_ptr<WebView2Environment> environment;
  return environment;
}

}  // namespace

std::expected<std::unique_ptr<WebView>, std::string> create_windows_web_view(
    HWND parent, WebViewSettings settings) {
  std::shared_ptr<WebView2Environment> environment = program_environment().lock();
  if (!environment) {
    auto runtime = find_webview2_runtime();
    if (!runtime) return std::unexpected(std::move(runtime.error()));
    auto started = WebView2Environment::start(std::move(*runtime));
    if (!started) return std::unexpected(std::move(started.error()));
    environment = std::move(*started);
    program_environment() = environment;
  }
  return create_webview2_web_view(parent, std::move(settings), std::move(environment));
}

}  // namespace velto::platform
