#include "pages/page_operations.hpp"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "bridge/handed_launch.hpp"
#include "bridge/http_url.hpp"
#include "bridge/shell_event.hpp"
#include "common/diagnostics.hpp"
#include "common/outside_text.hpp"
#include "pages/page_callbacks.hpp"
#include "pages/page_title.hpp"

namespace velto {

// A hand-over may name the cap's pages and a margin, no more; the reader's limit follows the cap.
static_assert(kHandOverPageLimit == kPageWindowCap + 8);

namespace {

constexpr double kPageWidth = 1280.0;
constexpr double kPageHeight = 820.0;

void deny(HandlerState& state, const std::string& url, const std::string& reason) {
  dispatch_shell_event(*state.shell_webview, "denied", {{"url", url}, {"reason", reason}});
}

// Stored URLs are compared in their normalised form: a capture stores the engine's spelling
// ("http://host/" for a request of "http://host"), which is still the same page.
PageWindow* find_by_url(PageRegistry& pages, const std::string& url) {
  for (auto& [id, page] : pages) {
    const auto stored = normalize_http_url(page.url);
    if ((stored ? *stored : page.url) == url) return &page;
  }
  return nullptr;
}

}  // namespace

void open_page(HandlerState& state, platform::WindowTarget& target, const std::string& url) {
  auto normalized = normalize_page_url(url);
  if (!normalized) {
    log_line("OpenPage refused non-http url: " + quote_outside(url));
    deny(state, url, "not an http(s) page url");
    return;
  }
  const std::string& page_url = *normalized;

  if (PageWindow* open = find_by_url(state.pages, page_url)) {
    open->window->focus();
    log_line("open_page -> focus pid " + std::to_string(open->page_id) + " (" +
             redact_outside(page_url) + ")");
    return;
  }

  if (state.pages.size() >= kPageWindowCap) {
    const std::string reason = "page window cap (" + std::to_string(kPageWindowCap) + ") reached";
    log_line("OpenPage denied: " + reason);
    deny(state, page_url, reason);
    return;
  }

  // The id is used up by the attempt, whether or not the window comes to exist.
  const PageId page_id = state.next_page_id++;

  std::string failure;
  auto window = target.create_window({page_window_title(page_url), kPageWidth, kPageHeight});
  if (!window) {
    failure = "window: " + window.error();
  } else {
    auto closed = std::make_shared<bool>(false);
    auto webview = target.create_web_view(
        **window, page_web_view_settings(page_url, state.proxy, page_id, state.clock, closed));
    if (!webview) {
      failure = "webview: " + webview.error();
      window->reset();  // closes the window just created
    } else {
      const auto entry =
          state.pages
              .try_emplace(page_id, page_url, std::move(*window), std::move(*webview), page_id)
              .first;
      entry->second.closed = std::move(closed);
      dispatch_shell_event(*state.shell_webview, "open", {{"page_id", page_id}, {"url", page_url}});
      // The URL may be a page's own choice: a token in it stays out of the line.
      log_line("open_page -> spawned pid " + std::to_string(page_id) + " (" +
               redact_outside(page_url) + ")");
      return;
    }
  }
  log_line("page spawn failed: " + failure);
  deny(state, page_url, "window spawn failed: " + failure);
}

}  // namespace velto
