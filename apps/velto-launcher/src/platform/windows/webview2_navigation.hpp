#pragma once

// Navigation and loads: the runtime's navigation events turned into the launcher's callbacks.
// A load is a committed document: ContentLoading seen for the navigation, whatever order its
// NavigationCompleted and a DownloadStarting come in.

#include "platform/windows/webview2_view_state.hpp"

namespace velto::platform {

HRESULT on_navigation_starting(ViewState& state,
                               wv2::ICoreWebView2NavigationStartingEventArgs* args);
HRESULT on_content_loading(ViewState& state, wv2::ICoreWebView2ContentLoadingEventArgs* args);
HRESULT on_navigation_completed(ViewState& state, wv2::ICoreWebView2* sender,
                                wv2::ICoreWebView2NavigationCompletedEventArgs* args);
HRESULT on_new_window(ViewState& state, wv2::ICoreWebView2NewWindowRequestedEventArgs* args);
HRESULT on_download_starting(ViewState& state, wv2::ICoreWebView2DownloadStartingEventArgs* args);

}  // namespace velto::platform
