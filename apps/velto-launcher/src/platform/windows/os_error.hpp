#pragma once

#include <windows.h>

#include <string>

namespace velto::platform {

// The system's message for `code` (an error code or HRESULT), trimmed; empty when it has none.
std::string system_message(DWORD code);

// The system's message for `code`, trimmed, followed by " (os error {code})".
std::string os_error_text(DWORD code);

// os_error_text(GetLastError()).
std::string last_os_error_text();

}  // namespace velto::platform
