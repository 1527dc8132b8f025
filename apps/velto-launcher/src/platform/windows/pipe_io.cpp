#include "platform/windows/pipe_io.hpp"

#include <algorithm>

#include "platform/windows/handles.hpp"

namespace velto::platform {
namespace {

constexpr DWORD kDrainPart = 4096;

// Starts an overlapped operation with `start` and waits for it until the deadline or `stop`.
// An operation given up on is cancelled and waited for before its OVERLAPPED goes, and counts
// as given up even if it ended in between.
template <class Start>
PipeIo run_overlapped(HANDLE pipe, Start start, Deadline deadline, HANDLE stop) {
  const unique_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return {GetLastError()};
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  if (!start(&overlapped)) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) return {error};
    if (error == ERROR_IO_PENDING) {
      const HANDLE waits[2] = {event.get(), stop};
      const DWORD woke = WaitForMultipleObjects(stop != nullptr ? 2 : 1, waits, FALSE,
                                                milliseconds_left(deadline));
      if (woke != WAIT_OBJECT_0) {
        const DWORD why = woke == WAIT_TIMEOUT        ? ERROR_TIMEOUT
                          : woke == WAIT_OBJECT_0 + 1 ? ERROR_CANCELLED
                                                      : GetLastError();
        CancelIoEx(pipe, &overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
        return {why};
      }
    }
  }
  // The count comes from the result, also for an operation that ended at once: a part of a
  // longer message ends at once with "more data", and the count ReadFile gives is then not set.
  PipeIo outcome;
  if (!GetOverlappedResult(pipe, &overlapped, &outcome.transferred, FALSE)) {
    outcome.error = GetLastError();
  }
  return outcome;
}

PipeIo read_part(HANDLE pipe, char* buffer, DWORD size, Deadline deadline, HANDLE stop) {
  return run_overlapped(
      pipe,
      [&](OVERLAPPED* overlapped) { return ReadFile(pipe, buffer, size, nullptr, overlapped); },
      deadline, stop);
}

}  // namespace

DWORD milliseconds_left(Deadline deadline) {
  if (deadline == kNoDeadline) return INFINITE;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<DWORD>(
      std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INFINITE - 1));
}

PipeIo connect_pipe_client(HANDLE pipe, HANDLE stop) {
  PipeIo outcome = run_overlapped(
      pipe, [&](OVERLAPPED* overlapped) { return ConnectNamedPipe(pipe, overlapped); }, kNoDeadline,
      stop);
  if (outcome.error == ERROR_PIPE_CONNECTED) outcome.error = ERROR_SUCCESS;
  return outcome;
}

std::optional<std::string> read_pipe_message(HANDLE pipe, DWORD limit, Deadline deadline,
                                             HANDLE stop, bool drain) {
  std::string data(limit, '\0');
  PipeIo part = read_part(pipe, data.data(), limit, deadline, stop);
  if (part.error != ERROR_SUCCESS && part.error != ERROR_MORE_DATA) return std::nullopt;
  data.resize(part.transferred);
  char scratch[kDrainPart];
  while (drain && part.error == ERROR_MORE_DATA && std::chrono::steady_clock::now() < deadline) {
    part = read_part(pipe, scratch, sizeof scratch, deadline, stop);
  }
  return data;
}

bool write_pipe_message(HANDLE pipe, std::string_view data, Deadline deadline, HANDLE stop) {
  const auto size = static_cast<DWORD>(data.size());
  const PipeIo outcome = run_overlapped(
      pipe,
      [&](OVERLAPPED* overlapped) {
        return WriteFile(pipe, data.data(), size, nullptr, overlapped);
      },
      deadline, stop);
  return outcome.error == ERROR_SUCCESS && outcome.transferred == size;
}

}  // namespace velto::platform
