#pragma once

// Overlapped reads and writes of whole messages on a message-mode pipe, each bounded by a
// steady-clock deadline and an optional stop event.

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velto::platform {

using Deadline = std::chrono::steady_clock::time_point;

// No deadline: waits until done or stopped.
inline constexpr Deadline kNoDeadline = Deadline::max();

// What one overlapped operation came to: ERROR_SUCCESS, ERROR_MORE_DATA (a read that got part
// of a longer message), ERROR_TIMEOUT (the deadline passed first), ERROR_CANCELLED (`stop` was
// set first), or the system's error.
struct PipeIo {
  DWORD error = ERROR_SUCCESS;
  DWORD transferred = 0;
};

// Waits for a client on a server instance. ERROR_PIPE_CONNECTED counts as success (the client
// came before the call); ERROR_NO_DATA means a client came and already left.
PipeIo connect_pipe_client(HANDLE pipe, HANDLE stop);

// Reads one message of at most `limit` bytes. A longer one comes back cut to `limit`; with
// `drain` its rest is read and dropped (until the deadline) so that the sender's write ends.
// Nothing on failure, time-out or stop.
std::optional<std::string> read_pipe_message(HANDLE pipe, DWORD limit, Deadline deadline,
                                             HANDLE stop, bool drain);

// Writes `data` as one message; true when all of it went before the deadline.
bool write_pipe_message(HANDLE pipe, std::string_view data, Deadline deadline, HANDLE stop);

// What is left until `deadline` for a wait, in milliseconds: 0 once it passed, INFINITE for
// kNoDeadline.
DWORD milliseconds_left(Deadline deadline);

}  // namespace velto::platform
