// The user session's launcher channel on Windows: a named pipe whose name holds the user's SID
// and the session id. Which start is the launcher is decided by a mutex of the same name that
// the launcher's main thread owns for its whole life (an owner that dies abandons it, and the
// next claimant takes it over). The launcher then holds the pipe's first instance (created with
// FILE_FLAG_FIRST_PIPE_INSTANCE, so nobody else can have made the name first) and always makes
// the next instance before letting go of the current one. The system closes both when the
// process ends, however it ends: nothing stale is left behind.

#include "platform/instance_channel.hpp"

#include <windows.h>

// Needs the types of windows.h.
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/diagnostics.hpp"
#include "platform/windows/handles.hpp"
#include "platform/windows/instance_pipe.hpp"
#include "platform/windows/os_error.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

constexpr DWORD kPipeBuffer = 4096;
constexpr DWORD kReplyLimit = 256;
constexpr DWORD kReceiveTimeoutMs = 1000;

// The current user's SID as a token-user buffer.
std::expected<std::vector<unsigned char>, std::string> token_user(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::unexpected(last_os_error_text());
  const unique_handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return std::unexpected(last_os_error_text());
  }
  return buffer;
}

PSID sid_of(std::vector<unsigned char>& user) {
  return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

std::expected<std::wstring, std::string> own_sid_text() {
  auto user = token_user(GetCurrentProcess());
  if (!user) return std::unexpected(user.error());
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid_of(*user), &text)) return std::unexpected(last_os_error_text());
  const unique_local owned(text);
  return std::wstring(text);
}

// Waits for an overlapped operation on `handle`; false (the operation cancelled) on time-out
// or when `stop` is set first.
bool finish(HANDLE handle, OVERLAPPED& overlapped, DWORD timeout_ms, HANDLE stop,
            DWORD& transferred) {
  const HANDLE waits[2] = {overlapped.hEvent, stop};
  const DWORD count = stop != nullptr ? 2 : 1;
  const DWORD woke = WaitForMultipleObjects(count, waits, FALSE, timeout_ms);
  if (woke != WAIT_OBJECT_0) {
    CancelIoEx(handle, &overlapped);
    GetOverlappedResult(handle, &overlapped, &transferred, TRUE);
    return false;
  }
  return GetOverlappedResult(handle, &overlapped, &transferred, FALSE) ||
         GetLastError() == ERROR_MORE_DATA;
}

struct Overlapped {
  Overlapped() { value.hEvent = event.get(); }
  unique_handle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED value{};
};

enum class ReadPart { kDone, kMore, kFailed };

// Reads the next part of the current message into `buffer`; kMore when the message goes on.
ReadPart read_part(HANDLE pipe, char* buffer, DWORD size, DWORD timeout_ms, HANDLE stop,
                   DWORD& got) {
  Overlapped io;
  got = 0;
  if (!ReadFile(pipe, buffer, size, nullptr, &io.value)) {
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      const HANDLE waits[2] = {io.value.hEvent, stop};
      if (WaitForMultipleObjects(stop != nullptr ? 2 : 1, waits, FALSE, timeout_ms) !=
          WAIT_OBJECT_0) {
        CancelIoEx(pipe, &io.value);
        GetOverlappedResult(pipe, &io.value, &got, TRUE);
        return ReadPart::kFailed;
      }
    } else if (error != ERROR_MORE_DATA) {
      return ReadPart::kFailed;
    }
  }
  // An overlapped read's count comes from its result, also when it ended at once: a part of a
  // longer message ends at once with "more data", and the count ReadFile gives is then not set.
  if (GetOverlappedResult(pipe, &io.value, &got, FALSE)) return ReadPart::kDone;
  return GetLastError() == ERROR_MORE_DATA ? ReadPart::kMore : ReadPart::kFailed;
}

// Reads one message of at most `limit` bytes; a longer one comes back cut to `limit`, the rest
// read and dropped (for at most `timeout_ms`) so that the sender's write ends and it can read
// the answer.
std::optional<std::string> read_message(HANDLE pipe, DWORD limit, DWORD timeout_ms, HANDLE stop) {
  std::string data(limit, '\0');
  DWORD got = 0;
  const ReadPart first = read_part(pipe, data.data(), limit, timeout_ms, stop, got);
  if (first == ReadPart::kFailed) return std::nullopt;
  data.resize(got);
  const ULONGLONG until = GetTickCount64() + timeout_ms;
  char scratch[kPipeBuffer];
  for (ReadPart part = first; part == ReadPart::kMore && GetTickCount64() < until;) {
    part = read_part(pipe, scratch, sizeof scratch, timeout_ms, stop, got);
  }
  return data;
}

bool write_message(HANDLE pipe, std::string_view data, DWORD timeout_ms, HANDLE stop) {
  Overlapped io;
  DWORD put = 0;
  if (!WriteFile(pipe, data.data(), static_cast<DWORD>(data.size()), &put, &io.value)) {
    if (GetLastError() != ERROR_IO_PENDING) return false;
    if (!finish(pipe, io.value, timeout_ms, stop, put)) return false;
  }
  return put == data.size();
}

class NamedPipeListener final : public InstanceListener {
 public:
  NamedPipeListener(std::wstring name, PipeSecurity security, unique_handle owned_mutex,
                    unique_handle first)
      : name_(std::move(name)),
        security_(std::move(security)),
        mutex_(std::move(owned_mutex)),
        current_(std::move(first)) {}

  ~NamedPipeListener() override {
    SetEvent(stop_.get());
    if (thread_.joinable()) thread_.join();
    current_.reset();
    ReleaseMutex(mutex_.get());  // fails harmlessly off the owning thread: then it is abandoned
  }

  void start(HandOverReceiver receive) override {
    if (thread_.joinable() || !stop_) return;
    thread_ = std::thread([this, receive = std::move(receive)] { serve(receive); });
  }

 private:
  void serve(const HandOverReceiver& receive) {
    while (true) {
      Overlapped io;
      DWORD unused = 0;
      if (!ConnectNamedPipe(current_.get(), &io.value)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
          if (!finish(current_.get(), io.value, INFINITE, stop_.get(), unused)) return;
        } else if (error != ERROR_PIPE_CONNECTED) {
          return;
        }
      }
      // The next instance exists before this one goes, so the name is never free to claim.
      auto next = create_instance_pipe(name_, security_.get(), false);
      if (!next) log_line("hand-over channel closed: " + os_error_text(next.error()));
      unique_handle peer = std::exchange(current_, next ? std::move(*next) : unique_handle{});
      // One byte past the limit tells the receiver it is too long without reading the rest.
      auto message = read_message(peer.get(), static_cast<DWORD>(kHandOverMessageLimit + 1),
                                  kReceiveTimeoutMs, stop_.get());
      if (message)
        write_message(peer.get(), receive(std::move(*message)), kReceiveTimeoutMs, stop_.get());
      // Closing (not disconnecting) leaves the answer readable for the second start.
      peer.reset();
      if (!current_) return;
    }
  }

  std::wstring name_;
  PipeSecurity security_;
  unique_handle mutex_;
  unique_handle current_;
  unique_handle stop_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::thread thread_;
};

enum class HandOver { kNobodyYet, kAnswered, kForeign };

// Connects as a client, makes sure the launcher at the other end runs as this user, lets it
// take the foreground (this start has it: the user just clicked), and trades the messages.
HandOver try_hand_over(const std::wstring& name, std::string_view message, DWORD timeout_ms,
                       std::string& reply) {
  // Identification only: the server may learn who we are, never act as us.
  unique_handle pipe(
      CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!pipe) {
    if (GetLastError() == ERROR_PIPE_BUSY)
      WaitNamedPipeW(name.c_str(), std::min<DWORD>(timeout_ms, 100));
    return HandOver::kNobodyYet;
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr);
  ULONG server_pid = 0;
  if (!GetNamedPipeServerProcessId(pipe.get(), &server_pid) || !is_this_users_process(server_pid)) {
    return HandOver::kForeign;
  }
  AllowSetForegroundWindow(server_pid);
  if (!write_message(pipe.get(), message, timeout_ms, nullptr)) return HandOver::kNobodyYet;
  auto answer = read_message(pipe.get(), kReplyLimit, timeout_ms, nullptr);
  if (!answer || answer->empty()) return HandOver::kNobodyYet;
  reply = std::move(*answer);
  return HandOver::kAnswered;
}

}  // namespace

bool is_this_users_process(DWORD pid) {
  const unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return false;
  auto theirs = token_user(process.get());
  auto ours = token_user(GetCurrentProcess());
  return theirs && ours && EqualSid(sid_of(*theirs), sid_of(*ours));
}

std::expected<std::wstring, std::string> instance_pipe_name() {
  auto sid = own_sid_text();
  if (!sid) return std::unexpected("the user's SID: " + sid.error());
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) {
    return std::unexpected("the session id: " + last_os_error_text());
  }
  return L"\\\\.\\pipe\\qova-velto-launcher-" + *sid + L"-" + std::to_wstring(session);
}

std::expected<PipeSecurity, std::string> instance_pipe_security() {
  auto sid = own_sid_text();
  if (!sid) return std::unexpected("the user's SID: " + sid.error());
  // Protected DACL: full access for this user, nobody else (no inherited entries).
  const std::wstring sddl = L"D:P(A;;GA;;;" + *sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return std::unexpected("the pipe's DACL: " + last_os_error_text());
  }
  return PipeSecurity(descriptor);
}

std::expected<unique_handle, DWORD> create_instance_pipe(const std::wstring& name,
                                                         void* security_descriptor, bool first) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security_descriptor, FALSE};
  const DWORD open_mode =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  const DWORD pipe_mode =
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
  unique_handle pipe(CreateNamedPipeW(name.c_str(), open_mode, pipe_mode, PIPE_UNLIMITED_INSTANCES,
                                      kPipeBuffer, kPipeBuffer, 0, &attributes));
  if (!pipe) return std::unexpected(GetLastError());
  return pipe;
}

std::uint64_t current_process_id() {
  return GetCurrentProcessId();
}

ChannelClaim claim_instance_channel(std::string_view message, std::chrono::milliseconds timeout) {
  auto name = instance_pipe_name();
  if (!name) return NoChannel{name.error()};
  auto security = instance_pipe_security();
  if (!security) return NoChannel{security.error()};
  // Only this user may open the mutex; another user's object of that name is refused below.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security->get(), FALSE};
  const std::wstring mutex_name = L"Local\\" + name->substr(name->find_last_of(L'\\') + 1);
  unique_handle mutex(CreateMutexW(&attributes, FALSE, mutex_name.c_str()));
  if (!mutex) return NoChannel{"the launcher mutex: " + last_os_error_text()};

  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  while (true) {
    const DWORD owned = WaitForSingleObject(mutex.get(), 0);
    if (owned == WAIT_OBJECT_0 || owned == WAIT_ABANDONED) {
      auto first = create_instance_pipe(*name, security->get(), true);
      if (!first) {
        ReleaseMutex(mutex.get());
        return NoChannel{"the pipe: " + os_error_text(first.error())};
      }
      return ChannelClaimed{std::make_unique<NamedPipeListener>(
          *name, std::move(*security), std::move(mutex), std::move(*first))};
    }
    // A launcher owns the mutex; it may still be making its pipe.
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    std::string reply;
    switch (try_hand_over(*name, message, static_cast<DWORD>(deadline - now), reply)) {
      case HandOver::kAnswered:
        return LaunchHandedOver{std::move(reply)};
      case HandOver::kForeign:
        return NoChannel{"the pipe is held by a process of another user"};
      case HandOver::kNobodyYet:
        break;
    }
    if (GetTickCount64() >= deadline) break;
    Sleep(20);
  }
  return NoChannel{"the running launcher did not answer within " + std::to_string(timeout.count()) +
                   " ms"};
}

}  // namespace velto::platform
