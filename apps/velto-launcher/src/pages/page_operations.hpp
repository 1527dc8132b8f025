#pragma once

#include <string>

#include "bridge/app_event.hpp"
#include "pages/handler_state.hpp"
#include "platform/event_loop.hpp"

namespace velto {

// Shows `url` in a page window: focuses an open page whose stored URL normalises to the same
// text, or refuses (non-http(s) URL or one holding a control character, cap reached, creation
// failed: `denied`), or opens and registers a new page window (`open`).
void open_page(HandlerState& state, platform::WindowTarget& target, const std::string& url);

// Removes, releases and reports (`closed`) the page `page_id`; does nothing for an unknown id.
void close_page(HandlerState& state, PageId page_id);

// Reports every open page with its stored URL (`snapshot`).
void list_pages(HandlerState& state);

}  // namespace velto
