#pragma once

#include <windows.h>

#include <expected>
#include <memory>
#include <string>

#include "platform/window.hpp"

namespace velto::platform {

// A top-level Win32 window: WM_CLOSE becomes a close request, destruction destroys the window.
class Win32Window final : public Window {
 public:
  struct State;  // what the window procedure reaches through GWLP_USERDATA

  Win32Window(HWND hwnd, std::unique_ptr<State> state);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  WindowId id() const override;
  void focus() override;
  void hide() override;
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_;
  std::unique_ptr<State> state_;
};

// Creates a visible, resizable top-level window whose client area is the attributes' logical
// size scaled by the primary display's factor.
std::expected<std::unique_ptr<Win32Window>, std::string> create_win32_window(
    const WindowAttributes& attributes);

// Opts the process into per-monitor DPI awareness where the system offers it; returns false
// (and changes nothing) where it does not, which is not an error.
bool enable_per_monitor_dpi_awareness();

}  // namespace velto::platform
