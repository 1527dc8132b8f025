#pragma once

#include <memory>

#include "bridge/app_event.hpp"
#include "pages/closing_pages.hpp"
#include "pages/new_window_budget.hpp"
#include "pages/page_window.hpp"
#include "platform/event_loop.hpp"
#include "platform/web_view.hpp"
#include "platform/window.hpp"

namespace velto {

// Everything the event-loop handler owns; only the handler touches it after start-up.
struct HandlerState {
  platform::EventProxy proxy;
  std::unique_ptr<platform::WebView> shell_webview;
  PageRegistry pages;
  PageId next_page_id = 1;
  platform::WindowId shell_window_id = 0;
  // The clock of the pages' new-window budgets.
  ClockNow clock = SteadyClock::now;
  // Start-up keeps the shell window for the whole run; a handed launch raises it.
  platform::Window* shell_window = nullptr;
  // Closed pages kept, hidden, until the captures they had under way have ended.
  ClosingPages closing{};
};

}  // namespace velto
