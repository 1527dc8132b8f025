#pragma once

#include <string_view>

#include "platform/web_view.hpp"

namespace velto {

// The shell view shows only the shell: documents of its own scheme and host.
bool shell_may_show(std::string_view url);

// Keeps the shell view the shell: top-level and frame navigations elsewhere are cancelled and
// new-window requests refused (the web view refuses every download itself), each with one line;
// every power is refused with a line, fullscreen included, and the view has no context menu.
void guard_shell_view(platform::WebViewSettings& settings);

}  // namespace velto
