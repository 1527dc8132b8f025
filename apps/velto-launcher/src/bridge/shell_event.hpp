#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/web_view.hpp"

namespace velto {

// The script that raises `velto-page` with `detail` (which must already hold its `kind`):
// window.dispatchEvent(new CustomEvent("velto-page",{detail:<compact JSON>})).
std::string shell_event_script(const nlohmann::json& detail);

// Sets `kind` in `detail`, has the shell web view evaluate the event script without reading its
// result, and logs whether the web view accepted it.
void dispatch_shell_event(platform::WebView& shell_webview, std::string_view kind,
                          nlohmann::json detail);

}  // namespace velto
