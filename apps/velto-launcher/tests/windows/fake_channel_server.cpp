#include "fake_channel_server.hpp"

// Needs the types of windows.h.
#include <sddl.h>

#include <utility>

#include "platform/windows/instance_peer.hpp"
#include "platform/windows/instance_pipe.hpp"

namespace velto::testing {
namespace {

using std::chrono::steady_clock;

platform::unique_local descriptor_of(const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                       nullptr);
  return platform::unique_local(descriptor);
}

// Starts one overlapped operation and waits for it or `stop`: ERROR_SUCCESS, ERROR_MORE_DATA
// (part of a longer message read), ERROR_CANCELLED (stopped first), or the failure.
template <class Start>
DWORD overlapped_io(HANDLE pipe, HANDLE stop, DWORD& transferred, Start start) {
  const platform::unique_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  transferred = 0;
  if (!start(&overlapped)) {
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) return ERROR_SUCCESS;
    if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) return error;
    const HANDLE waits[2] = {event.get(), stop};
    if (error == ERROR_IO_PENDING &&
        WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
      CancelIoEx(pipe, &overlapped);
      GetOverlappedResult(pipe, &overlapped, &transferred, TRUE);
      return ERROR_CANCELLED;
    }
  }
  return GetOverlappedResult(pipe, &overlapped, &transferred, FALSE) ? ERROR_SUCCESS
                                                                     : GetLastError();
}

// True unless stopped first.
bool pause_until(steady_clock::time_point when, HANDLE stop) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - steady_clock::now());
  return left.count() <= 0 ||
         WaitForSingleObject(stop, static_cast<DWORD>(left.count())) == WAIT_TIMEOUT;
}

}  // namespace

std::wstring own_channel_security(const std::wstring& extra) {
  const std::wstring sid = platform::own_user_sid_text().value_or(L"");
  return L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")" + extra;
}

FakeChannelServer::FakeChannelServer(FakeServerPlan plan) : plan_(std::move(plan)) {
  thread_ = std::thread([this] { run(); });
  WaitForSingleObject(made_.get(), INFINITE);
}

FakeChannelServer::~FakeChannelServer() {
  finish();
}

std::string FakeChannelServer::finish() {
  SetEvent(stop_.get());
  if (thread_.joinable()) thread_.join();
  return received_;
}

void FakeChannelServer::run() {
  const auto name = platform::instance_pipe_name();
  if (!name) {
    SetEvent(made_.get());
    return;
  }
  const auto mutex_descriptor = descriptor_of(plan_.mutex_security);
  SECURITY_ATTRIBUTES mutex_attributes{sizeof mutex_attributes, mutex_descriptor.get(), FALSE};
  const platform::unique_handle mutex(CreateMutexW(&mutex_attributes, plan_.own_mutex,
                                                   platform::instance_mutex_name(*name).c_str()));
  const bool mutex_made = mutex && GetLastError() != ERROR_ALREADY_EXISTS;
  platform::unique_handle pipe;
  if (!plan_.pipe_security.empty()) {
    const auto pipe_descriptor = descriptor_of(plan_.pipe_security);
    SECURITY_ATTRIBUTES pipe_attributes{sizeof pipe_attributes, pipe_descriptor.get(), FALSE};
    pipe.reset(CreateNamedPipeW(name->c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096,
                                4096, 0, &pipe_attributes));
  }
  ready_ = mutex_made && (plan_.pipe_security.empty() || pipe);
  SetEvent(made_.get());
  if (!ready_ || !pipe) {
    WaitForSingleObject(stop_.get(), INFINITE);
    if (mutex && plan_.own_mutex) ReleaseMutex(mutex.get());
    return;
  }

  DWORD got = 0;
  if (overlapped_io(pipe.get(), stop_.get(), got, [&](OVERLAPPED* o) {
        return ConnectNamedPipe(pipe.get(), o);
      }) == ERROR_SUCCESS) {
    const auto connected = steady_clock::now();
    if (pause_until(connected + plan_.read_after, stop_.get())) {
      // The whole first message, part by part.
      char buffer[4096];
      DWORD status = ERROR_MORE_DATA;
      while (status == ERROR_MORE_DATA) {
        status = overlapped_io(pipe.get(), stop_.get(), got, [&](OVERLAPPED* o) {
          return ReadFile(pipe.get(), buffer, sizeof buffer, nullptr, o);
        });
        if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) received_.append(buffer, got);
      }
    }
    if (plan_.answer_after && pause_until(connected + *plan_.answer_after, stop_.get())) {
      static constexpr char kAnswer[] = R"({"accepted":true,"pid":1})";
      overlapped_io(pipe.get(), stop_.get(), got, [&](OVERLAPPED* o) {
        return WriteFile(pipe.get(), kAnswer, sizeof kAnswer - 1, nullptr, o);
      });
    }
    // Until the client leaves (its end closed fails the read) or the test ends.
    char rest[1];
    DWORD status = ERROR_SUCCESS;
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
      status = overlapped_io(pipe.get(), stop_.get(), got, [&](OVERLAPPED* o) {
        return ReadFile(pipe.get(), rest, sizeof rest, nullptr, o);
      });
    }
  }
  if (plan_.own_mutex) ReleaseMutex(mutex.get());
}

}  // namespace velto::testing
