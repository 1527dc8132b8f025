#pragma once

// Script evaluation: which document a script reaches, and whether its result still belongs to
// the document it was started in. ExecuteScript started after a top-level NavigationStarting
// runs in the next document, around its ContentLoading; one started before runs in the
// current document, or, when the navigation ends without a document, in that one after all.

#include <expected>
#include <memory>
#include <string>

#include "platform/windows/webview2_view_state.hpp"

namespace velto::platform {

// Starts `script` in `webview`'s current document. Without `on_result` the result is not
// read. Refused while the renderer is gone, in a view with a private scheme showing another
// document, and (with `on_result`) in a view without one that does not show an http(s)
// document. `on_result` hears `replaced` when a new top-level document committed, or a
// navigation pending at the start had not yet committed, by the time the result came.
std::expected<void, std::string> start_script(const std::shared_ptr<ViewState>& state,
                                              wv2::ICoreWebView2& webview,
                                              const std::string& script,
                                              ScriptResultCallback on_result);

}  // namespace velto::platform
