#include "pages/closing_pages.hpp"

#include <string>
#include <utility>

#include "common/diagnostics.hpp"
#include "pages/handler_state.hpp"

namespace velto {

void retire_page(HandlerState& state, PageWindow page) {
  *page.closed = true;
  if (page.captures_under_way == 0) return;  // released here, with `page`
  const PageId page_id = page.page_id;
  if (page.window) page.window->hide();
  state.closing.try_emplace(page_id, std::move(page));
  state.proxy.post_after(kClosingCaptureTime, CaptureDeadline{page_id});
}

void end_capture(HandlerState& state, PageId page_id) {
  if (const auto open = state.pages.find(page_id); open != state.pages.end()) {
    if (open->second.captures_under_way > 0) --open->second.captures_under_way;
    return;
  }
  const auto closing = state.closing.find(page_id);
  if (closing == state.closing.end()) return;
  auto& page = closing->second;
  if (page.captures_under_way > 0) --page.captures_under_way;
  // A released page (its view gone) waits for its sweep, which says what was lost.
  if (page.captures_under_way == 0 && page.webview) state.closing.erase(closing);
}

void handle_capture_deadline(HandlerState& state, const CaptureDeadline& deadline) {
  const auto closing = state.closing.find(deadline.page_id);
  if (closing == state.closing.end()) return;  // every capture ended in time
  if (!deadline.released) {
    // Results the view gave before this are queued ahead of the sweep posted now; after the
    // release the view gives none.
    closing->second.release();
    if (state.proxy.post(CaptureDeadline{deadline.page_id, true})) return;
  }
  const std::size_t lost = closing->second.captures_under_way;
  state.closing.erase(closing);
  for (std::size_t i = 0; i < lost; ++i) {
    log_line("capture dropped page " + std::to_string(deadline.page_id) +
             ": the page was closed before its markup was read");
  }
}

}  // namespace velto
