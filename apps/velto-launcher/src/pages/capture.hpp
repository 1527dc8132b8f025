#pragma once

#include <string>
#include <string_view>

#include "bridge/app_event.hpp"
#include "pages/handler_state.hpp"
#include "platform/event_loop.hpp"
#include "platform/web_view.hpp"

namespace velto {

// Evaluated in a page after each finished load; its value is the page's whole markup.
inline constexpr std::string_view kCaptureScript =
    "document.documentElement ? document.documentElement.outerHTML : \"\"";

// The one-shot callback of one capture: takes the string the web view handed (or decodes its
// JSON text) and posts PageCaptured, its html made valid UTF-8, through its own proxy copy. When
// the capture failed (the evaluation failed, no result, not a string) it writes one line saying so
// and why, and the PageCaptured carries an empty html.
platform::ScriptResultCallback make_capture_callback(const platform::EventProxy& proxy,
                                                     PageId page_id, std::string url);

// LoadFinished: asks the page's web view to evaluate the capture script.
void start_capture(HandlerState& state, PageId page_id, const std::string& url);

// PageCaptured: the capture has ended; stores the page's new URL (if it is still open) and
// raises `load`, also for a page closed since (its view was kept for it). A capture whose
// document was replaced delivers nothing but its line.
void deliver_capture(HandlerState& state, PageCaptured captured);

}  // namespace velto
