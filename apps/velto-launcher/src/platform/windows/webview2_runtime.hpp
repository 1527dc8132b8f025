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

// The oldest runtime this program runs on: the first one with every interface the adapter
// requires (ICoreWebView2_14, for refusing a way past certificate errors, came with
// 102.0.1245.22, after ICoreWebView2_4 and ICoreWebView2Settings3 and 4). The version check,
// its "too old" line and the environment options' TargetCompatibleBrowserVersion all use it.
inline constexpr std::wstring_view kWebView2MinimumRuntime = L"102.0.1245.22";

// How every "not found" error begins; the rest names the places that were looked at.
inline constexpr std::string_view kWebView2RuntimeNotFound = "WebView2 runtime not found";

// What the search depends on besides the registry, the environment and the files.
struct RuntimeSearch {
  // The running program's path: its folder may hold WebView2Loader.dll and anchors relative
  // runtime folders; its file name keys the BrowserExecutableFolder policy.
  std::wstring program;
  // An elevated program ignores what the user can change without elevation (the
  // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER variable and the HKCU policy), as the runtime does.
  bool elevated = false;
};

// Finds a way to start the runtime the way Microsoft's loader does:
//  1. WebView2Loader.dll in the program's folder, which then searches by itself;
//  2. a Fixed Version runtime folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, or else by
//     the BrowserExecutableFolder policy (HKLM, then HKCU; value named by the program's file
//     name, else "*"); a folder named there is the only one tried;
//  3. an installed Evergreen runtime: per-machine (both registry views), then per-user, each
//     read from the EdgeUpdate Clients and ClientState entries of the runtime's client id.
// Runtimes older than kWebView2MinimumRuntime are skipped; when nothing else is found the
// error names the version that is too old. Otherwise the error begins with
// kWebView2RuntimeNotFound and lists every place looked at, names the user-data folder that
// could not be made, or is "WebView2 error: ..." when a runtime was found but not loaded.
// The environment uses the user-data folder "{LocalAppData}\qova-velto\WebView2", created here
// like the session folder.
std::expected<EnvironmentStarter, std::string> find_webview2_runtime(const RuntimeSearch& search);

// The same search for the running program, with its own elevation.
std::expected<EnvironmentStarter, std::string> find_webview2_runtime();

// The same search with `program` as the running program's path, with this process's elevation.
std::expected<EnvironmentStarter, std::string> find_webview2_runtime(const std::wstring& program);

// True when this process runs with an elevated (administrator) token.
bool process_is_elevated();

}  // namespace velto::platform
