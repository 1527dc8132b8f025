#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "bridge/app_event.hpp"
#include "pages/new_window_budget.hpp"
#include "platform/event_loop.hpp"
#include "platform/web_view.hpp"

namespace velto {

// A page may navigate only to "http://..." (7 bytes or more) or "https://..." (8 or more),
// compared byte for byte; everything else is cancelled.
platform::NavigationDecision page_navigation_decision(std::string_view url);

// The settings of a page web view: start URL, developer tools off, the navigation rule, new-window
// requests posted as OpenPage (the web view itself opens nothing) while the page's new-window
// budget lasts, timed by `now` (beyond it they are dropped, with one line per burst), and
// finished loads posted as LoadFinished for `page_id`. Failed posts are dropped. Refused
// downloads and failures of the page's web process are written as lines naming the page, and so
// are refused powers, certificate errors and cancelled frame navigations (frames may show
// http(s), about:, data: and blob: documents). Fullscreen stays inside the page's window; the
// context menu offers editing only. Once `closed` is set, new-window requests are dropped: a
// closed page's view may live on, hidden, for its captures.
platform::WebViewSettings page_web_view_settings(const std::string& url,
                                                 const platform::EventProxy& proxy, PageId page_id,
                                                 ClockNow now = SteadyClock::now,
                                                 std::shared_ptr<const bool> closed = nullptr);

}  // namespace velto
