#include "pages/page_window.hpp"

#include <utility>

namespace velto {

PageWindow::PageWindow(std::string url, std::unique_ptr<platform::Window> window,
                       std::unique_ptr<platform::WebView> webview, PageId page_id)
    : url(std::move(url)),
      window(std::move(window)),
      webview(std::move(webview)),
      page_id(page_id) {}

PageWindow::~PageWindow() {
  release();
}

void PageWindow::release() {
  // Members would go in reverse order (web view first); the page's resources go in the order
  // they are listed: url, window, web view.
  std::string().swap(url);
  window.reset();
  webview.reset();
}

}  // namespace velto
