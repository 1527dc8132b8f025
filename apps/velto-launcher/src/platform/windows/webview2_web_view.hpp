#pragma once

#include <windows.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/web_view.hpp"
#include "platform/windows/webview2_runtime.hpp"

namespace velto::platform {

class WebView2Environment;

// The runtime's browser arguments for every web view of this program.
inline constexpr std::wstring_view kWebView2BrowserArguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    L"--autoplay-policy=no-user-gesture-required";

// Runs before every document's own scripts in a web view with a message callback: a read-only
// `window.ipc` whose frozen `postMessage(s)` hands `s` to window.chrome.webview.postMessage.
extern const std::wstring_view kIpcBootstrapScript;

// Builds a WebView2 web view filling `parent`'s client area from `environment`, which it
// shares with the program's other views. Creation completes through runtime callbacks; until
// then the UI thread's messages are pumped without delivering application events. Errors read
// "WebView2 error: ...". When the browser process ends, the view is built again on the same
// window (see WebView2Environment).
std::expected<std::unique_ptr<WebView>, std::string> create_webview2_web_view(
    HWND parent, WebViewSettings settings, std::shared_ptr<WebView2Environment> environment);

// The same with an environment of its own, started through `start_environment`.
std::expected<std::unique_ptr<WebView>, std::string> create_webview2_web_view(
    HWND parent, WebViewSettings settings, const EnvironmentStarter& start_environment);

}  // namespace velto::platform
