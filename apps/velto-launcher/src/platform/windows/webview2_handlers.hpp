#pragma once

// Installs a view's settings and event handlers on a new controller, before its first
// navigation.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "platform/windows/webview2_environment.hpp"
#include "platform/windows/webview2_view_state.hpp"

namespace velto::platform {

struct HandlerContext {
  std::shared_ptr<ViewState> state;
  // The environment hears of the browser process's exit; `generation` names the browser
  // process these handlers were installed under.
  std::weak_ptr<WebView2Environment> environment;
  std::uint64_t generation = 0;
};

std::expected<void, std::string> install_handlers(wv2::ICoreWebView2Controller& controller,
                                                  wv2::ICoreWebView2& webview,
                                                  const HandlerContext& context);

}  // namespace velto::platform
