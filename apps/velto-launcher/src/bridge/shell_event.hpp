#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/web_view.hpp"

namespace velto {

// The script that raises `velto-page` with `detail` (which must already hold its `kind`):
// window.dispatchEvent(new CustomEvent("velto-page",{detail:<compact JSON>})).
std::string shell_event_script(const nlohmann::json& detail);

// An event whose texts add up to at least this many bytes (a captured page) is handed to a view
// that offers it as values (WebView::dispatch_event), so that the shell's engine need not lex the
// page as a string literal; when a text cannot be carried that way (not UTF-8, or holding
// U+0000) it goes as a script like every smaller event, for which values gain nothing.
inline constexpr std::size_t kValueRouteMinimumBytes = 64 * 1024;

// Sets `kind` in `detail`, has the shell web view raise the event (as values when that route is
// offered and worth it, else by evaluating the event script) without reading a result, and logs
// whether the web view accepted it. `utf8_member` names a text the caller has already made valid
// UTF-8 (a captured page), which is then not read through again to choose the route.
void dispatch_shell_event(platform::WebView& shell_webview, std::string_view kind,
                          nlohmann::json detail, std::string_view utf8_member = {});

}  // namespace velto
