#pragma once

#include <gtest/gtest.h>
#include <windows.h>

namespace velto::testing {

// A hidden top-level window for the web view to fill.
class ParentWindow {
 public:
  ParentWindow() {
    static const bool registered = [] {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = DefWindowProcW;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = L"VeltoWebView2TestParent";
      return RegisterClassExW(&window_class) != 0;
    }();
    EXPECT_TRUE(registered);
    hwnd = CreateWindowExW(0, L"VeltoWebView2TestParent", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 640,
                           480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(hwnd, nullptr);
  }
  ~ParentWindow() {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  RECT client() const {
    RECT rect{};
    GetClientRect(hwnd, &rect);
    return rect;
  }
  HWND hwnd = nullptr;
};

inline bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace velto::testing
