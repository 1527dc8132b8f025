#include "platform/windows/webview2_error.hpp"

#include <cstdio>
#include <string_view>

#include "platform/windows/os_error.hpp"

namespace velto::platform {

std::string webview2_error_text(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));

  std::string message = system_message(static_cast<DWORD>(result));
  if (message.empty()) message = "no description from the system";
  return std::string("WebView2 error: ") + code + " " + message;
}

}  // namespace velto::platform
