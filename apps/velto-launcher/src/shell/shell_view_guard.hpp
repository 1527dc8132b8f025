#pragma once

#include <string_view>

#include "platform/web_view.hpp"

namespace velto {

// The shell view shows only the shell: documents of its own scheme and host.
bool shell_may_show(std::string_view url);

// Keeps the shell view the shell: top-level and frame navigations elsewhere are cancelled and
// new-window requests refused (the web view refuses every download itself), each with one line;
// every power is refused with a line, and the view has no context menu and no fullscreen (an
// engine that still lets an element ask has it ended, with a line; WebKitGTK's documents see
// no fullscreen API at all, so there is no ask to tell of).
void guard_shell_view(platform::WebViewSettings& settings);

}  // namespace velto
