#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "bridge/app_event.hpp"
#include "platform/web_view.hpp"
#include "platform/window.hpp"

namespace velto {

// At most this many page windows are open at once.
inline constexpr std::size_t kPageWindowCap = 8;

// One open page window: its stored URL, the window, and the web view filling it.
struct PageWindow {
  std::string url;
  std::unique_ptr<platform::Window> window;
  std::unique_ptr<platform::WebView> webview;
  PageId page_id = 0;
  // Captures started and not yet ended (delivered or dropped).
  std::size_t captures_under_way = 0;
  // Set when the page is closed: its view may live on a little, hidden, and must not open
  // windows meanwhile.
  std::shared_ptr<bool> closed = std::make_shared<bool>(false);

  PageWindow(std::string url, std::unique_ptr<platform::Window> window,
             std::unique_ptr<platform::WebView> webview, PageId page_id);
  PageWindow(PageWindow&&) noexcept = default;
  PageWindow& operator=(PageWindow&&) = delete;
  // Releases the url, then the window, then the web view.
  ~PageWindow();
  void release();
};

// The open page windows by page id; iteration order is not defined.
using PageRegistry = std::unordered_map<PageId, PageWindow>;

}  // namespace velto
