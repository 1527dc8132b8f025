#include "pages/page_callbacks.hpp"

#include <string>
#include <utility>

#include "common/diagnostics.hpp"
#include "common/outside_text.hpp"
#include "pages/process_lines.hpp"
#include "pages/refusal_lines.hpp"

namespace velto {

platform::NavigationDecision page_navigation_decision(std::string_view url) {
  // starts_with implies the length floor: "http://" is 7 bytes and "https://" is 8.
  return url.starts_with("http://") || url.starts_with("https://")
             ? platform::NavigationDecision::allow
             : platform::NavigationDecision::cancel;
}

platform::WebViewSettings page_web_view_settings(const std::string& url,
                                                 const platform::EventProxy& proxy, PageId page_id,
                                                 ClockNow now, std::shared_ptr<const bool> closed) {
  platform::WebViewSettings settings;
  settings.start_url = url;
  settings.developer_tools = false;
  settings.on_navigation = page_navigation_decision;
  // The budget lives in the callback: a dropped request never reaches the queue, so a flood
  // neither delays the shell's own requests nor steals the focus for every call.
  settings.on_new_window = [proxy, page_id, budget = NewWindowBudget(std::move(now)),
                            closed = std::move(closed)](std::string requested) mutable {
    if (closed && *closed) return;
    switch (budget.take()) {
      case NewWindowBudget::Verdict::admitted:
        (void)proxy.post(OpenPage{std::move(requested)});
        return;
      case NewWindowBudget::Verdict::first_dropped:
        log_line("page " + std::to_string(page_id) + " asks for too many new windows: dropping " +
                 "requests beyond " + std::to_string(kNewWindowBudget) + " in " +
                 std::to_string(kNewWindowPeriod.count()) + " s");
        return;
      case NewWindowBudget::Verdict::dropped:
        return;
    }
  };
  settings.on_page_load = [proxy, page_id](platform::LoadPhase phase, std::string loaded) {
    if (phase != platform::LoadPhase::finished) return;
    (void)proxy.post(LoadFinished{page_id, std::move(loaded)});
  };
  settings.on_download_refused = [page_id](std::string url) {
    log_line("page " + std::to_string(page_id) + " download refused: " + quote_outside(url));
  };
  report_web_process(settings, "page " + std::to_string(page_id));
  // A page gets no power it asks for; a fullscreen element stays inside the page's own window,
  // and the context menu offers editing only (nothing that saves, prints or opens a link).
  report_refusals(settings, "page " + std::to_string(page_id));
  settings.fullscreen_in_view = true;
  settings.context_menu = platform::ContextMenu::editing;
  settings.on_frame_navigation = [page_id](std::string_view frame_url) {
    const auto decision = platform::web_frame_decision(frame_url);
    if (decision == platform::NavigationDecision::cancel) {
      log_line("page " + std::to_string(page_id) +
               " frame navigation cancelled: " + quote_outside(frame_url));
    }
    return decision;
  };
  return settings;
}

}  // namespace velto
