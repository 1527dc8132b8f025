#pragma once

#include <windows.h>

#include <expected>
#include <string>

#include "platform/windows/handles.hpp"

namespace velto::platform {

// "\\.\pipe\qova-velto-launcher-{user's SID}-{session id}": one channel per user and session.
std::expected<std::wstring, std::string> instance_pipe_name();

// A security descriptor whose protected DACL grants this user, and nobody else, full access.
std::expected<unique_local, std::string> instance_pipe_security();

// One server instance of the pipe: duplex, overlapped, message mode, remote clients refused;
// `first` adds FILE_FLAG_FIRST_PIPE_INSTANCE, which fails (access denied) while any instance
// exists. The error is the system's code.
std::expected<unique_handle, DWORD> create_instance_pipe(const std::wstring& name,
                                                         void* security_descriptor, bool first);

// True when process `pid` runs as the current user.
bool is_this_users_process(DWORD pid);

}  // namespace velto::platform
