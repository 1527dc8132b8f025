// The user session's launcher channel on Windows: a named pipe whose name holds the user's SID
// and the session id. Which start is the launcher is decided by a mutex of the same name that
// the launcher's main thread owns for its whole life (an owner that dies abandons it, and the
// next claimant takes it over). The launcher then holds the pipe's first instance (created with
// FILE_FLAG_FIRST_PIPE_INSTANCE, so nobody else can have made the name first) and always makes
// the next instance before letting go of the current one. The system closes both when the
// process ends, however it ends: nothing stale is left behind. A second start checks who made
// the mutex and the pipe and who serves the pipe before it sends anything (instance_peer.hpp).

#include "platform/instance_channel.hpp"

#include <windows.h>

// Needs the types of windows.h.
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <string>
#include <thread>
#include <utility>

#include "common/diagnostics.hpp"
#include "platform/windows/handles.hpp"
#include "platform/windows/instance_peer.hpp"
#include "platform/windows/instance_pipe.hpp"
#include "platform/windows/os_error.hpp"
#include "platform/windows/pipe_io.hpp"

namespace velto::platform {
namespace {

using std::chrono::steady_clock;

constexpr DWORD kPipeBuffer = 4096;
constexpr DWORD kReplyLimit = 256;
// How long the listener gives one second start to send its message, and then its answer.
constexpr std::chrono::milliseconds kReceiveTimeout{1000};

// What ConnectNamedPipe gives when a client came (and maybe left at once): the listener
// answers or drops that client and waits for the next.
bool is_a_client(DWORD error) {
  return error == ERROR_SUCCESS || error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE;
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
    if (thread_.joinable()) return;
    if (!stop_) {
      log_line("single-launcher channel closed: " + last_os_error_text());
      return;
    }
    thread_ = std::thread([this, receive = std::move(receive)] { serve(receive); });
  }

 private:
  bool stopped() const { return WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0; }

  // Answers second starts one at a time until stopped. A client that leaves early, or sends or
  // reads nothing, costs only its own exchange; the channel ends otherwise only when the system
  // refuses the pipe, and then says so.
  void serve(const HandOverReceiver& receive) {
    while (!stopped()) {
      const PipeIo connected = connect_pipe_client(current_.get(), stop_.get());
      if (connected.error == ERROR_CANCELLED) return;
      if (!is_a_client(connected.error)) {
        log_line("single-launcher channel closed: " + os_error_text(connected.error));
        return;
      }
      // The next instance exists before this one goes, so the name is never free to claim.
      auto next = create_instance_pipe(name_, security_.get(), false);
      if (!next) log_line("single-launcher channel closed: " + os_error_text(next.error()));
      unique_handle peer = std::exchange(current_, next ? std::move(*next) : unique_handle{});
      if (connected.error == ERROR_SUCCESS) answer(peer.get(), receive);
      // Closing (not disconnecting) leaves the answer readable for the second start.
      peer.reset();
      if (!current_) return;
    }
  }

  void answer(HANDLE peer, const HandOverReceiver& receive) {
    // One byte past the limit tells the receiver it is too long without reading the rest.
    auto message = read_pipe_message(peer, static_cast<DWORD>(kHandOverMessageLimit + 1),
                                     steady_clock::now() + kReceiveTimeout, stop_.get(), true);
    if (!message) return;
    std::string reply = receive(std::move(*message));
    // A client gone by now just misses its answer.
    write_pipe_message(peer, reply, steady_clock::now() + kReceiveTimeout, stop_.get());
  }

  std::wstring name_;
  PipeSecurity security_;
  unique_handle mutex_;
  unique_handle current_;
  unique_handle stop_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::thread thread_;
};

enum class HandOver { kNobodyYet, kAnswered, kForeign };

// Connects as a client, makes sure the launcher at the other end is this user's (see
// instance_peer.hpp), lets it take the foreground (this start has it: the user just clicked),
// and trades the messages, all before `deadline`. `outcome` is the reply when answered, the
// reason when foreign.
HandOver try_hand_over(const std::wstring& name, std::string_view message, Deadline deadline,
                       std::string& outcome) {
  FILETIME connecting{};
  GetSystemTimeAsFileTime(&connecting);
  // Identification only: the server may learn who we are, never act as us.
  unique_handle pipe(
      CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!pipe) {
    // Busy: every instance has a client; wait a little for one to come free (a failed wait
    // is the same as none: the caller tries again while time is left). At least 1 ms: 0
    // would mean the pipe's default wait.
    if (GetLastError() == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(name.c_str(),
                     std::max<DWORD>(1, std::min<DWORD>(milliseconds_left(deadline), 100)));
    }
    return HandOver::kNobodyYet;
  }
  if (auto made = check_object_maker(pipe.get()); !made) {
    outcome = "the pipe " + made.error();
    return HandOver::kForeign;
  }
  auto server = check_pipe_server(pipe.get(), connecting);
  if (!server) {
    outcome = "the pipe " + server.error();
    return HandOver::kForeign;
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) {
    outcome = "the pipe's read mode: " + last_os_error_text();
    return HandOver::kForeign;
  }
  // Only lets the launcher raise its window; without it the window just stays behind.
  AllowSetForegroundWindow(GetProcessId(server->get()));
  if (!write_pipe_message(pipe.get(), message, deadline, nullptr)) return HandOver::kNobodyYet;
  auto answer = read_pipe_message(pipe.get(), kReplyLimit, deadline, nullptr, false);
  if (!answer || answer->empty()) return HandOver::kNobodyYet;
  outcome = std::move(*answer);
  return HandOver::kAnswered;
}

}  // namespace

std::expected<std::wstring, std::string> instance_pipe_name() {
  auto sid = own_user_sid_text();
  if (!sid) return std::unexpected("the user's SID: " + sid.error());
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) {
    return std::unexpected("the session id: " + last_os_error_text());
  }
  return L"\\\\.\\pipe\\qova-velto-launcher-" + *sid + L"-" + std::to_wstring(session);
}

std::wstring instance_mutex_name(const std::wstring& pipe_name) {
  return L"Local\\" + pipe_name.substr(pipe_name.find_last_of(L'\\') + 1);
}

std::expected<PipeSecurity, std::string> instance_pipe_security() {
  auto sid = own_user_sid_text();
  if (!sid) return std::unexpected("the user's SID: " + sid.error());
  // Owned by this user; protected DACL: full access for this user, nobody else (no inherited
  // entries).
  const std::wstring sddl = L"O:" + *sid + L"D:P(A;;GA;;;" + *sid + L")";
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
  // One deadline for the whole claim: every wait, connection, write and read below.
  const Deadline deadline = steady_clock::now() + timeout;
  auto name = instance_pipe_name();
  if (!name) return NoChannel{name.error()};
  auto security = instance_pipe_security();
  if (!security) return NoChannel{security.error()};
  // Only this user may open the mutex; another user's object of that name is refused here.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security->get(), FALSE};
  unique_handle mutex(CreateMutexW(&attributes, FALSE, instance_mutex_name(*name).c_str()));
  if (!mutex) return NoChannel{"the launcher mutex: " + last_os_error_text()};
  // Owning a mutex someone else made would prove nothing: it must be this user's launcher's.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    if (auto made = check_object_maker(mutex.get()); !made) {
      return NoChannel{"the launcher mutex " + made.error()};
    }
  }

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
    if (owned != WAIT_TIMEOUT) return NoChannel{"the launcher mutex: " + last_os_error_text()};
    // A launcher owns the mutex; it may still be making its pipe.
    if (steady_clock::now() >= deadline) break;
    std::string outcome;
    switch (try_hand_over(*name, message, deadline, outcome)) {
      case HandOver::kAnswered:
        return LaunchHandedOver{std::move(outcome)};
      case HandOver::kForeign:
        return NoChannel{std::move(outcome)};
      case HandOver::kNobodyYet:
        break;
    }
    const DWORD pause = std::min<DWORD>(milliseconds_left(deadline), 20);
    if (pause == 0) break;
    Sleep(pause);
  }
  return NoChannel{"the running launcher did not answer within " + std::to_string(timeout.count()) +
                   " ms"};
}

}  // namespace velto::platform
