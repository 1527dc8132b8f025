#include "platform/windows/window.hpp"

#include <cmath>
#include <utility>

#include "platform/windows/event_loop.hpp"
#include "platform/windows/os_error.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {

struct Win32Window::State {
  WindowId id = 0;
};

namespace {

constexpr wchar_t kWindowClass[] = L"QovaVeltoWindow";
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;

Win32Window::State* state_of(HWND hwnd) {
  return reinterpret_cast<Win32Window::State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  Win32Window::State* state = state_of(hwnd);
  if (state == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_CLOSE:
      // Only the owner closes a window (by releasing it); the user's request is an event.
      report_window_event(CloseRequested{state->id});
      return 0;
    case WM_SIZE:
      report_window_event(OtherWindowEvent{state->id});
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_MOVE:
    case WM_ACTIVATE:
    case WM_DESTROY:
      report_window_event(OtherWindowEvent{state->id});
      break;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool register_window_class() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    // The program's own icon (resource 1, the one its registration names), when the
    // executable carries one.
    const HINSTANCE program = GetModuleHandleW(nullptr);
    window_class.hIcon = LoadIconW(program, MAKEINTRESOURCEW(1));
    if (window_class.hIcon == nullptr) window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    window_class.hIconSm = static_cast<HICON>(
        LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kWindowClass;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

int scaled(double logical, UINT dpi) {
  return static_cast<int>(
      std::lround(logical * static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI));
}

// Per-monitor DPI functions exist from Windows 10 1607 on; older systems get the
// system-DPI fallbacks.
template <class Function>
Function user32_function(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

UINT primary_display_dpi() {
  if (const auto get_dpi = user32_function<UINT(WINAPI*)()>("GetDpiForSystem")) return get_dpi();
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

void outer_frame_for_client(RECT& frame, UINT dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  if (const auto adjust = user32_function<AdjustForDpi>("AdjustWindowRectExForDpi")) {
    if (adjust(&frame, kWindowStyle, FALSE, 0, dpi)) return;
  }
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
}

WindowId next_window_id() {
  static WindowId next = 1;  // UI thread only
  return next++;
}

}  // namespace

Win32Window::Win32Window(HWND hwnd, std::unique_ptr<State> state)
    : hwnd_(hwnd), state_(std::move(state)) {}

Win32Window::~Win32Window() {
  // The window procedure still reaches `state_` while the window is being destroyed.
  DestroyWindow(hwnd_);
}

WindowId Win32Window::id() const {
  return state_->id;
}

void Win32Window::focus() {
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  // The system lets only the foreground thread move the foreground; joining its input queue
  // for the moment of the switch lets a request from the shell bring a page window up.
  const HWND foreground = GetForegroundWindow();
  const DWORD foreground_thread =
      foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  const DWORD this_thread = GetCurrentThreadId();
  const bool attached = foreground_thread != 0 && foreground_thread != this_thread &&
                        AttachThreadInput(foreground_thread, this_thread, TRUE);
  BringWindowToTop(hwnd_);
  SetForegroundWindow(hwnd_);
  SetActiveWindow(hwnd_);
  SetFocus(hwnd_);
  if (attached) AttachThreadInput(foreground_thread, this_thread, FALSE);
}

void Win32Window::hide() {
  ShowWindow(hwnd_, SW_HIDE);
}

std::expected<std::unique_ptr<Win32Window>, std::string> create_win32_window(
    const WindowAttributes& attributes) {
  if (!register_window_class()) return std::unexpected("RegisterClassExW: " + last_os_error_text());
  const UINT dpi = primary_display_dpi();
  RECT frame{0, 0, scaled(attributes.inner_width, dpi), scaled(attributes.inner_height, dpi)};
  outer_frame_for_client(frame, dpi);
  auto state = std::make_unique<Win32Window::State>();
  state->id = next_window_id();
  const std::wstring title = to_wide(attributes.title);
  const HWND hwnd =
      CreateWindowExW(0, kWindowClass, title.c_str(), kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                      frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                      GetModuleHandleW(nullptr), state.get());
  if (hwnd == nullptr) return std::unexpected("CreateWindowExW: " + last_os_error_text());
  auto window = std::make_unique<Win32Window>(hwnd, std::move(state));
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  SetForegroundWindow(hwnd);
  return window;
}

bool enable_per_monitor_dpi_awareness() {
  const auto set_awareness =
      user32_function<BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT)>("SetProcessDpiAwarenessContext");
  if (set_awareness == nullptr) return false;
  return set_awareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ||
         set_awareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
}

}  // namespace velto::platform
