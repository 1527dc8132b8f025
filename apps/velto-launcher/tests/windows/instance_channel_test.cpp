#include "platform/instance_channel.hpp"

#include <gtest/gtest.h>
#include <windows.h>

// These need the types of windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <string>
#include <thread>
#include <variant>

#include "platform/windows/handles.hpp"
#include "platform/windows/instance_pipe.hpp"
#include "platform/windows/wide_text.hpp"
#include "process.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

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
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) {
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
  auto first = platform::claim_instance_channel("unused", 2000ms);
  auto* claimed = std::get_if<platform::ChannelClaimed>(&first);
  ASSERT_NE(claimed, nullptr) << "is another launcher running in this Wine session?";
  std::vector<std::string> received;
  claimed->listener->start([&](std::string message) {
    received.push_back(message);
    return "answer to " + message;
  });
  for (const std::string& message :
       {std::string(R"({"open":["https://a.example"]})"), std::string(70'000, 'x')}) {
    // From another thread: the claiming thread owns the launcher mutex, as a launcher's does.
    platform::ChannelClaim second;
    std::thread([&] { second = platform::claim_instance_channel(message, 2000ms); }).join();
    auto* handed = std::get_if<platform::LaunchHandedOver>(&second);
    ASSERT_NE(handed, nullptr) << message.size();
    if (message.size() < 1000) {
      EXPECT_EQ(handed->reply, "answer to " + message);
    }
  }
  ASSERT_EQ(received.size(), 2u);
  // A message past the limit arrives cut one byte past it, for the receiver to refuse.
  EXPECT_EQ(received[1].size(), platform::kHandOverMessageLimit + 1);

  claimed->listener.reset();
  platform::ChannelClaim after;
  std::thread([&] { after = platform::claim_instance_channel("unused", 2000ms); }).join();
  EXPECT_TRUE(std::holds_alternative<platform::ChannelClaimed>(after)) << "released with its owner";
}

// Copies the built launcher into `folder` beside a web root.
std::wstring install_launcher(const testing::WinTempDir& temp) {
  temp.write(L"web\\index.html", "<!doctype html><title>shell</title>");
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
  std::thread serving([&] {
    auto options = testing::child_mode(L"serve");
    options.timeout = 30'000ms;
    server = testing::run_process(testing::this_executable(), L"velto_windows_tests.exe", options);
  });
  ASSERT_TRUE(wait_for_pipe(*name));

  const testing::WinTempDir temp;
  const std::wstring exe = install_launcher(temp);
  testing::ProcessOptions options;
  options.working_folder = temp.path();
  const auto second = testing::run_process(exe,
                                           L"velto-launcher.exe --open https://a.example/ "
                                           L"\"qova-velto://launch?api=https://api.example/\"",
                                           options);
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
  EXPECT_EQ(lines.back(), "[QOVA Velto] launch handed to the running launcher (pid " +
                              served[0].substr(0, served[0].size() - 1) + ")\n");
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
