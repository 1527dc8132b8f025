#include "platform/windows/os_error.hpp"

#include <string_view>

#include "common/text.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length != 0 && buffer != nullptr) {
    message = std::string(trim_unicode_white_space(from_wide(std::wstring_view(buffer, length))));
  }
  if (buffer != nullptr) LocalFree(buffer);
  return message;
}

std::string os_error_text(DWORD code) {
  std::string message = system_message(code);
  if (message.empty()) message = "unknown error";
  return message + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error_text() {
  return os_error_text(GetLastError());
}

}  // namespace velto::platform
