#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/windows/webview2_api.hpp"

namespace velto::platform {

// Starts creating a WebView2 environment with `options`; the runtime answers later, on the UI
// thread, through `handler`. The result is the runtime's immediate answer.
using EnvironmentStarter = std::function<HRESULT(
    wv2::ICoreWebView2EnvironmentOptions* options,
    wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)>;

inline constexpr std::string_view kWebView2RuntimeNotFound =
    "WebView2 runtime not found: no WebView2Loader.dll beside the program and no Microsoft Edge "
    "WebView2 runtime installed for this machine or this user";

// Finds a way to start the runtime: WebView2Loader.dll in the program's folder first, otherwise
// an installed Evergreen runtime (per-machine, then per-user) of version 86.0.616.0 or newer.
// Both start it with the user-data folder "{LocalAppData}\qova-velto\WebView2", created here
// like the session folder. The error says plainly that no runtime exists, names the version of
// one that is too old, names the user-data folder that could not be made, or is
// "WebView2 error: ..." when a runtime was found but could not be loaded.
std::expected<EnvironmentStarter, std::string> find_webview2_runtime();

// The same search with `program` as the running program's path (its folder holds the loader).
std::expected<EnvironmentStarter, std::string> find_webview2_runtime(const std::wstring& program);

}  // namespace velto::platform
