#pragma once

#include <chrono>
#include <unordered_map>

#include "bridge/app_event.hpp"
#include "pages/page_window.hpp"

namespace velto {

struct HandlerState;

// How long a closed page's view is kept, hidden, for the captures it still has under way.
inline constexpr std::chrono::seconds kClosingCaptureTime{2};

// The closed pages whose captures are still under way, by page id. Once released (at the
// deadline) a page's window and view are gone and only its count is left, until the results
// given before are delivered.
using ClosingPages = std::unordered_map<PageId, PageWindow>;

// Takes a page just removed from the registry off the screen: released at once when no capture
// is under way, else kept hidden until they have ended or kClosingCaptureTime has passed.
void retire_page(HandlerState& state, PageWindow page);

// One capture of `page_id` has ended (delivered or dropped): counted off the page, open or
// closing; a closing page with none left is released.
void end_capture(HandlerState& state, PageId page_id);

// CaptureDeadline: releases the page's view (what it still had under way is dropped), then,
// once the results it gave before are delivered, writes one line for each capture lost.
void handle_capture_deadline(HandlerState& state, const CaptureDeadline& deadline);

}  // namespace velto
