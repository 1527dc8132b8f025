#pragma once

// What a document says to the host: posted messages, its title, and requests for the private
// scheme's addresses (answered by the launcher's scheme handler).

#include "platform/windows/webview2_view_state.hpp"

namespace velto::platform {

HRESULT on_web_message(ViewState& state, wv2::ICoreWebView2WebMessageReceivedEventArgs* args);
HRESULT on_title_changed(ViewState& state, wv2::ICoreWebView2* sender);
HRESULT on_resource_requested(ViewState& state,
                              wv2::ICoreWebView2WebResourceRequestedEventArgs* args);

}  // namespace velto::platform
