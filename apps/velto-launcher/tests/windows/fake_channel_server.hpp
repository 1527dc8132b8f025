#pragma once

// A stand-in for whatever holds the launcher channel's names: a squatter that made them first
// with a security of its choosing, or a "launcher" that is slow or never answers. It lives on
// a thread of its own, which owns the mutex as a running launcher's main thread would, and
// serves the first client only.

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/windows/handles.hpp"

namespace velto::testing {

struct FakeServerPlan {
  std::wstring mutex_security;  // SDDL of the mutex
  bool own_mutex = true;        // false: makes the mutex and leaves it free
  std::wstring pipe_security;   // SDDL of the pipe; empty: no pipe
  // After a client connects: how long before reading its message, and when (from the
  // connection) to answer; no answer: holds the connection until the client leaves.
  std::chrono::milliseconds read_after{0};
  std::optional<std::chrono::milliseconds> answer_after;
};

// This user's own SDDL for the channel's objects (owner and DACL this user only), with
// `extra` appended (a label "S:(ML;;NW;;;LW)").
std::wstring own_channel_security(const std::wstring& extra = {});

class FakeChannelServer {
 public:
  // Returns once the names exist; `ready()` says whether they could be made.
  explicit FakeChannelServer(FakeServerPlan plan);
  ~FakeChannelServer();
  FakeChannelServer(const FakeChannelServer&) = delete;
  FakeChannelServer& operator=(const FakeChannelServer&) = delete;

  bool ready() const { return ready_; }
  // Ends the server (a client still connected is dropped) and gives what its client sent.
  std::string finish();

 private:
  void run();

  FakeServerPlan plan_;
  bool ready_ = false;
  std::string received_;
  platform::unique_handle made_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  platform::unique_handle stop_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::thread thread_;
};

}  // namespace velto::testing
