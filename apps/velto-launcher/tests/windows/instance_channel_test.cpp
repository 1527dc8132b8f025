#include "platform/instance_channel.hpp"

#include <gtest/gtest.h>
#include <windows.h>

// These need the types of windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fake_channel_server.hpp"
#include "platform/windows/handles.hpp"
#include "platform/windows/instance_peer.hpp"
#include "platform/windows/instance_pipe.hpp"
#include "platform/windows/wide_text.hpp"
#include "process.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

// Gives the current user's SID in its S-1-... text form, worked out separately from the code under
// test. The buffer has room for the TOKEN_USER header and the largest possible SID, which lies in
// the same buffer, so the token can be closed before the conversion.
std::wstring own_sid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  unsigned char buffer[256];
  DWORD size = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
  CloseHandle(token);
  LPWSTR text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

bool running_under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Only "file not found" means there is no such pipe. A timeout means that all its instances are
// busy, which still proves that a launcher owns the name.
bool pipe_exists(const std::wstring& name) {
  return WaitNamedPipeW(name.c_str(), 50) || GetLastError() != ERROR_FILE_NOT_FOUND;
}

// Polls for up to 30 s: a child's start under Wine on a busy machine takes seconds.
bool wait_for_pipe(const std::wstring& name) {
  const ULONGLONG deadline = GetTickCount64() + 30'000;
  while (!pipe_exists(name)) {
    if (GetTickCount64() > deadline) return false;
    Sleep(50);
  }
  return true;
}

TEST(InstanceChannel, ThePipeIsNamedForTheUserAndSession) {
  const auto name = platform::instance_pipe_name();
  ASSERT_TRUE(name) << name.error();
  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  // The session number keeps two logon sessions of the same user on separate pipes.
  EXPECT_EQ(*name,
            L"\\\\.\\pipe\\qova-velto-launcher-" + own_sid() + L"-" + std::to_wstring(session));
}

TEST(InstanceChannel, OnlyOneFirstInstanceAndADaclForTheUserAlone) {
  const std::wstring name = L"\\\\.\\pipe\\velto-test-" + std::to_wstring(GetCurrentProcessId());
  auto security = platform::instance_pipe_security();
  ASSERT_TRUE(security) << security.error();
  auto first = platform::create_instance_pipe(name, security->get(), true);
  ASSERT_TRUE(first) << first.error();
  // Wine ignores FILE_FLAG_FIRST_PIPE_INSTANCE (the launcher's mutex decides there as well).
  if (!running_under_wine()) {
    const auto second = platform::create_instance_pipe(name, security->get(), true);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  // The running launcher's later instances are allowed.
  EXPECT_TRUE(platform::create_instance_pipe(name, security->get(), false));

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(first->get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  LPWSTR sddl = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl, nullptr));
  const std::wstring text(sddl);
  LocalFree(sddl);
  LocalFree(descriptor);
  // One entry, this user's, and nothing inherited.
  ASSERT_NE(dacl, nullptr);
  EXPECT_EQ(dacl->AceCount, 1);
  EXPECT_NE(text.find(own_sid()), std::wstring::npos) << platform::from_wide(text);
  EXPECT_EQ(text.find(L";;;WD)"), std::wstring::npos) << platform::from_wide(text);
}

TEST(InstanceChannel, ASecondClaimHandsItsMessageToTheFirst) {
  // The text is handed over only if somebody else holds the channel, so a claim that succeeds has
  // no use for it.
  auto first = platform::claim_instance_channel("unused", 2000ms);
  auto* claimed = std::get_if<platform::ChannelClaimed>(&first);
  ASSERT_NE(claimed, nullptr) << "is another launcher running in this Wine session?";
  std::vector<std::string> received;
  // The returned string travels back to the sender and appears there as the hand-over's reply.
  claimed->listener->start([&](std::string message) {
    received.push_back(message);
    return "answer to " + message;
  });
  for (const std::string& message :
       {std::string(R"({"open":["https://a.example"]})"), std::string(70'000, 'x')}) {
    // From another thread: the claiming thread owns the launcher mutex, as a launcher's does.
    platform::ChannelClaim second;
    // Windows lets the thread that owns a mutex take it again, so a second claim made on this
    // thread would not be held off by it. Joining at once makes the result ready to read.
    std::thread([&] { second = platform::claim_instance_channel(message, 2000ms); }).join();
    auto* handed = std::get_if<platform::LaunchHandedOver>(&second);
    ASSERT_NE(handed, nullptr) << message.size();
    // The long message arrives cut, so its reply would be built from the shortened text and not
    // match.
    if (message.size() < 1000) {
      EXPECT_EQ(handed->reply, "answer to " + message);
    }
  }
  ASSERT_EQ(received.size(), 2u);
  // A message past the limit arrives cut one byte past it, for the receiver to refuse.
  EXPECT_EQ(received[1].size(), platform::kHandOverMessageLimit + 1);

  // Releasing the listener must give up the channel while this process lives on; the claim from a
  // new thread then succeeds instead of handing over.
  claimed->listener.reset();
  platform::ChannelClaim after;
  std::thread([&] { after = platform::claim_instance_channel("unused", 2000ms); }).join();
  EXPECT_TRUE(std::holds_alternative<platform::ChannelClaimed>(after)) << "released with its owner";
}

// Claims from a thread of its own (the test's thread may own the mutex), waiting a minute at
// most, far past any deadline: a claim that hangs fails the test instead of hanging it.
std::optional<platform::ChannelClaim> claim_elsewhere(const std::string& message) {
  auto promise = std::make_shared<std::promise<platform::ChannelClaim>>();
  auto claim = promise->get_future();
  std::thread([promise, message] {
    promise->set_value(platform::claim_instance_channel(message, platform::kHandOverTimeout));
  }).detach();
  if (claim.wait_for(60s) != std::future_status::ready) return std::nullopt;
  return claim.get();
}

// Opens the channel's pipe as a bare client, waiting for a free instance.
platform::unique_handle open_pipe(const std::wstring& name) {
  for (int i = 0; i < 100; ++i) {
    platform::unique_handle pipe(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    if (pipe) return pipe;
    WaitNamedPipeW(name.c_str(), 100);
  }
  return {};
}

TEST(InstanceChannel, ClientsThatLeaveEarlyDoNotEndTheChannel) {
  const auto name = platform::instance_pipe_name();
  ASSERT_TRUE(name);
  auto first = platform::claim_instance_channel("unused", 2000ms);
  auto* claimed = std::get_if<platform::ChannelClaimed>(&first);
  ASSERT_NE(claimed, nullptr) << "is another launcher running in this Wine session?";
  // Gone before the listener starts: its first wait for a client finds a closed one
  // (ERROR_NO_DATA).
  ASSERT_TRUE(open_pipe(*name));

  std::mutex guard;
  std::vector<std::string> received;
  const platform::unique_handle early_received(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  const platform::unique_handle early_gone(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  claimed->listener->start([&](std::string message) {
    {
      const std::lock_guard lock(guard);
      received.push_back(message);
    }
    // Answers the one that leaves early only once it has left.
    if (message == "left early") {
      SetEvent(early_received.get());
      WaitForSingleObject(early_gone.get(), 30'000);
    }
    return "answer to " + message;
  });
  struct Rude {
    const char* what;
    std::string sends;  // nothing: sends nothing
    bool waits_to_be_dropped;
  };
  const Rude clients[] = {
      {"connects and leaves", "", false},
      {"sends and leaves before the answer", "left early", false},
      {"sends nothing until the listener drops it", "", true},
  };
  for (const Rude& client : clients) {
    SCOPED_TRACE(client.what);
    platform::unique_handle pipe = open_pipe(*name);
    ASSERT_TRUE(pipe);
    DWORD mode = PIPE_READMODE_MESSAGE;
    ASSERT_TRUE(SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr));
    DWORD put = 0;
    if (!client.sends.empty()) {
      ASSERT_TRUE(WriteFile(pipe.get(), client.sends.data(),
                            static_cast<DWORD>(client.sends.size()), &put, nullptr));
      ASSERT_EQ(WaitForSingleObject(early_received.get(), 30'000), WAIT_OBJECT_0);
      pipe.reset();
      SetEvent(early_gone.get());
    }
    if (client.waits_to_be_dropped) {
      // Blocks until the listener gives up on this client and closes its end.
      char byte = 0;
      DWORD got = 0;
      EXPECT_FALSE(ReadFile(pipe.get(), &byte, 1, &got, nullptr));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    }
  }

  const auto handed = claim_elsewhere(R"({"open":["https://a.example"]})");
  ASSERT_TRUE(handed) << "the claim hung";
  const auto* answer = std::get_if<platform::LaunchHandedOver>(&*handed);
  ASSERT_NE(answer, nullptr) << "the channel ended";
  EXPECT_EQ(answer->reply, R"(answer to {"open":["https://a.example"]})");
  const std::lock_guard lock(guard);
  EXPECT_EQ(received,
            (std::vector<std::string>{"left early", R"({"open":["https://a.example"]})"}));
}

// The names made first by someone else: a lower-integrity process of this user (on Windows
// its objects carry its low label by themselves; here the label is given explicitly), or
// another user. The second start must send nothing and go on as a launcher of its own.
TEST(InstanceChannel, ASquattedChannelIsNotHandedTheLaunch) {
  const std::wstring own = testing::own_channel_security();
  const std::wstring low = testing::own_channel_security(L"S:(ML;;NW;;;LW)");
  const std::wstring foreign = L"O:WDD:P(A;;GA;;;" + own_sid() + L")";
  // A squatter answers at once, as a launcher would.
  const auto plan = [](std::wstring mutex, bool held, std::wstring pipe) {
    return testing::FakeServerPlan{std::move(mutex), held, std::move(pipe), 0ms, 0ms};
  };
  struct Squat {
    const char* what;
    testing::FakeServerPlan plan;
    std::string reason;
  };
  const Squat squats[] = {
      {"low mutex, held, no pipe", plan(low, true, L""),
       "the launcher mutex was made at a lower integrity level"},
      {"low mutex and pipe, held", plan(low, true, low),
       "the launcher mutex was made at a lower integrity level"},
      {"low mutex, left free", plan(low, false, L""),
       "the launcher mutex was made at a lower integrity level"},
      {"another owner's mutex", plan(foreign, true, L""),
       "the launcher mutex was made by another user"},
      // The launcher holds the mutex but has not made its pipe yet; the squatter makes it.
      {"the launcher's mutex, a low pipe", plan(own, true, low),
       "the pipe was made at a lower integrity level"},
      {"the launcher's mutex, another owner's pipe", plan(own, true, foreign),
       "the pipe was made by another user"},
  };
  for (const Squat& squat : squats) {
    SCOPED_TRACE(squat.what);
    testing::FakeChannelServer squatter(squat.plan);
    if (!squatter.ready()) {
      // Windows itself refuses an owner that is not the creator's; Wine makes every row.
      EXPECT_FALSE(running_under_wine());
      EXPECT_TRUE(squat.plan.mutex_security == foreign || squat.plan.pipe_security == foreign);
      continue;
    }
    const auto claim = claim_elsewhere(R"({"api":"https://api.example","token":"secret"})");
    ASSERT_TRUE(claim) << "the claim hung";
    EXPECT_EQ(squatter.finish(), "") << "the squatter was sent the launch";
    const auto* none = std::get_if<platform::NoChannel>(&*claim);
    EXPECT_EQ(none != nullptr ? none->reason : "claimed or handed over", squat.reason);
  }
}

// A process id can pass, from a server that ended, to a process started since; a server
// process younger than the connection is therefore not the one that made the pipe.
TEST(InstanceChannel, AServerYoungerThanTheConnectionIsNotTrusted) {
  const std::wstring name = L"\\\\.\\pipe\\velto-test-" + std::to_wstring(GetCurrentProcessId());
  auto security = platform::instance_pipe_security();
  ASSERT_TRUE(security) << security.error();
  const auto server = platform::create_instance_pipe(name, security->get(), false);
  ASSERT_TRUE(server) << server.error();
  const platform::unique_handle client(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                                   nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(client);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const auto trusted = platform::check_pipe_server(client.get(), now);
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_EQ(GetProcessId(trusted->get()), GetCurrentProcessId());

  FILETIME created{}, exited{}, kernel{}, user{};
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user));
  ULARGE_INTEGER before{};
  before.LowPart = created.dwLowDateTime;
  before.HighPart = created.dwHighDateTime;
  before.QuadPart -= 1;  // 100 ns before this process started
  const FILETIME connected{before.LowPart, before.HighPart};
  const auto refused = platform::check_pipe_server(client.get(), connected);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "is held by a process that is not the one that made it");
}

// A running launcher that never answers, or reads slowly and answers after the start's
// deadline: the start gives up at its one deadline, however the time went between its steps.
TEST(InstanceChannel, OneDeadlineBoundsTheWholeHandOver) {
  const std::wstring own = testing::own_channel_security();
  struct Slow {
    const char* what;
    std::chrono::milliseconds read_after;
    std::optional<std::chrono::milliseconds> answer_after;
  };
  const Slow servers[] = {
      {"never answers", 0ms, std::nullopt},
      // Reads the message a second in, and answers half a second after the deadline; each
      // step given the whole time would still have been waiting for it.
      {"reads late, answers after the deadline", 1000ms, platform::kHandOverTimeout + 500ms},
  };
  // Longer than the pipe's buffer, so the write ends only when the server reads.
  const std::string message(10'000, 'm');
  for (const Slow& slow : servers) {
    SCOPED_TRACE(slow.what);
    testing::FakeChannelServer server({own, true, own, slow.read_after, slow.answer_after});
    ASSERT_TRUE(server.ready());
    const auto claim = claim_elsewhere(message);
    ASSERT_TRUE(claim) << "the claim hung";
    const auto* none = std::get_if<platform::NoChannel>(&*claim);
    ASSERT_NE(none, nullptr) << claim->index();
    EXPECT_EQ(none->reason, "the running launcher did not answer within 2000 ms");
    EXPECT_EQ(server.finish(), message) << "the message reached the server";
  }
}

// Copies the built launcher into `folder` beside a web root.
std::wstring install_launcher(const testing::WinTempDir& temp) {
  // With the executable in bin, this folder is the launcher's ../web candidate, so the copy finds
  // its web root without the source tree.
  temp.write(L"web\\index.html", "<!doctype html><title>shell</title>");
  // CopyFileW does not create missing folders.
  CreateDirectoryW((temp.path() + L"\\bin").c_str(), nullptr);
  const std::wstring copy = temp.path() + L"\\bin\\velto-launcher.exe";
  EXPECT_TRUE(CopyFileW(testing::beside_this_executable(L"velto-launcher.exe").c_str(),
                        copy.c_str(), FALSE));
  return copy;
}

TEST(InstanceChannel, TheLauncherHandsItsLaunchToTheRunningOneInAnotherProcess) {
  const auto name = platform::instance_pipe_name();
  ASSERT_TRUE(name);
  std::expected<testing::ProcessResult, std::string> server;
  // Running a process blocks until it ends, so the serving child gets its own thread while this
  // one starts the second launcher.
  std::thread serving([&] {
    auto options = testing::child_mode(L"serve");
    options.timeout = 30'000ms;
    server = testing::run_process(testing::this_executable(), L"velto_windows_tests.exe", options);
  });
  // A launcher started before the pipe exists would find nobody to hand over to and claim the
  // channel itself.
  ASSERT_TRUE(wait_for_pipe(*name));

  const testing::WinTempDir temp;
  const std::wstring exe = install_launcher(temp);
  testing::ProcessOptions options;
  options.working_folder = temp.path();
  const auto second = testing::run_process(exe,
                                           L"velto-launcher.exe --open https://a.example/ "
                                           L"\"qova-velto://launch?api=https://api.example/\"",
                                           options);
  // The thread writes the server result, so it must finish before that is read.
  serving.join();
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(server) << server.error();
  EXPECT_EQ(second->exit_code, 0u) << second->standard_error;
  const auto lines = testing::lines_of(second->standard_error);
  ASSERT_GE(lines.size(), 2u) << second->standard_error;
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("[QOVA Velto] API base: https://api.example"));
  // The serving child prints its pid, then what it received.
  const auto served = testing::lines_of(server->standard_output);
  ASSERT_EQ(served.size(), 2u) << server->standard_output;
  // The lines keep their line ends: "1234\n" loses its last character to give the pid. The second
  // served line is the end of the output and has none.
  EXPECT_EQ(lines.back(), "[QOVA Velto] launch handed to the running launcher (pid " +
                              served[0].substr(0, served[0].size() - 1) + ")\n");
  // The API address comes from the link and the page from the flag, merged into one message. The
  // API address loses its trailing slash, while the page keeps its own.
  EXPECT_EQ(served[1], R"({"api":"https://api.example","open":["https://a.example/"]})");
}

TEST(InstanceChannel, AKilledLauncherLeavesNothingBehind) {
  const auto name = platform::instance_pipe_name();
  ASSERT_TRUE(name);
  // Killed once it holds the channel, however long its start takes on a busy machine.
  const platform::unique_handle kill(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::expected<testing::ProcessResult, std::string> holder;
  std::thread holding([&] {
    auto options = testing::child_mode(L"hold");
    options.timeout = 60'000ms;
    options.terminate_on = kill.get();
    holder = testing::run_process(testing::this_executable(), L"velto_windows_tests.exe", options);
  });
  const bool held = wait_for_pipe(*name);
  SetEvent(kill.get());
  holding.join();
  ASSERT_TRUE(held);
  ASSERT_TRUE(holder) << holder.error();
  EXPECT_EQ(holder->exit_code, 99u) << "killed, not ended on its own";
  auto claim = platform::claim_instance_channel("unused", 2000ms);
  EXPECT_TRUE(std::holds_alternative<platform::ChannelClaimed>(claim));
}

}  // namespace
}  // namespace velto
