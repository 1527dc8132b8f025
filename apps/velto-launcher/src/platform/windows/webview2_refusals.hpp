#pragma once

// What every WebView2 view refuses by itself, whatever a document asks: the powers of
// PermissionRequested (never the runtime's prompt, never an answer kept in the profile), a way
// past a TLS certificate error, frame navigations outside the web and any hand-over of an
// address to the operating system, the browser's keys, autofill and password saving, print and
// the file-system pickers, fullscreen outside page views, and every context-menu entry that
// saves, prints, captures, casts, inspects or opens a link.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/windows/webview2_view_state.hpp"

namespace velto::platform {

// Runs before every document's own scripts (and in its frames' documents): window.print, the
// File System Access pickers, pointer lock, storage access and media key systems refuse and
// report to the host, as the message {"velto-refused": "print" | "file-system-access" |
// "pointer-lock" | "storage-access" | "media-key-system"}.
extern const std::wstring_view kRefusalGuardScript;

// Sets the view's settings and installs the refusing handlers on a new web view, before its
// first navigation. Fails, so that no view is built, when the runtime lacks an interface
// without which the view would allow something (ICoreWebView2Settings3, 4 and 7,
// ICoreWebView2_14); an optional one that is missing leaves the view refusing by other means.
std::expected<void, std::string> install_refusals(wv2::ICoreWebView2& webview,
                                                  wv2::ICoreWebView2Settings& options,
                                                  const std::shared_ptr<ViewState>& state);

// A posted message that is the guard script's report: tells the view's owner and returns true.
// Any other message returns false and is left to the view's message handling.
bool take_refusal_report(ViewState& state, wv2::ICoreWebView2WebMessageReceivedEventArgs& args);

// The host of an http(s) or other hierarchical address, as the address spells it ("" when it
// has none): what the certificate line names.
std::string address_host(std::string_view uri);

}  // namespace velto::platform
