#pragma once

// Process failures: a renderer that ended is replaced by loading the document again (once a
// minute), one that hangs is only reported (the runtime repeats the report every few seconds
// while it hangs), and the browser process's exit is the environment's to handle.

#include <memory>
#include <optional>
#include <string>

#include "platform/windows/webview2_view_state.hpp"

namespace velto::platform {

struct ProcessFailure {
  enum class Kind { renderer_exited, renderer_unresponsive, browser_exited };
  Kind kind;
  std::string reason;  // for the lines: "renderer ended: crashed", "unexpectedly, exit code 1"
};

// What the failure means for a view (with a private scheme or not); nothing for processes the
// runtime restarts itself (GPU, utilities) and, in a page view, a frame's own renderer.
std::optional<ProcessFailure> read_process_failure(wv2::ICoreWebView2ProcessFailedEventArgs& args,
                                                   bool private_scheme);

// The view's renderer ended: the line, and the document loaded again unless it failed within
// the last minute. A view with a private scheme goes to its (latest) start URL, a page view
// reloads its page.
void on_renderer_exited(ViewState& state, wv2::ICoreWebView2& webview, const std::string& reason);

// The view's renderer hangs: one line per hang. A probe script tells when it answers again.
void on_renderer_unresponsive(const std::shared_ptr<ViewState>& state, wv2::ICoreWebView2& webview);

// The renderer ran a script or started a document: if it was said to hang, it answers again.
void renderer_answered(ViewState& state);

}  // namespace velto::platform
