#pragma once

// Who made the launcher's mutex and pipe, and who serves the pipe: a second start hands its
// launch (which may hold the session token) only to this user's launcher, never to a process
// of another user or to one of this user's at a lower integrity level (a sandboxed process
// that made the names first).

#include <windows.h>

#include <expected>
#include <string>

#include "platform/windows/handles.hpp"

namespace velto::platform {

// This process's user SID as text.
std::expected<std::wstring, std::string> own_user_sid_text();

// Checks that `object` (the launcher's mutex or pipe as this start opened it) is owned by this
// user and labelled no lower than this process's integrity level, or than medium, the level of
// an object without a label (only a creator below medium labels what it makes). The error
// completes "the pipe ..." or "the launcher mutex ...".
std::expected<void, std::string> check_object_maker(HANDLE object);

// Checks that the process serving `pipe` (this start's client end) runs as this user at an
// integrity level no lower than this process's, and that it is the process that made the
// pipe: alive, and started before `connected_at` (taken before the connection), so that a
// reused process id does not pass. Returns the process, held open so that its id names it for
// as long as the handle lives. The error completes "the pipe ...".
std::expected<unique_handle, std::string> check_pipe_server(HANDLE pipe,
                                                            const FILETIME& connected_at);

}  // namespace velto::platform
