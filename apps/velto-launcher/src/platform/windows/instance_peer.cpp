#include "platform/windows/instance_peer.hpp"

// Needs the types of windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <vector>

#include "platform/windows/os_error.hpp"

namespace velto::platform {
namespace {

// One piece of a token's information, in a buffer of its own.
std::expected<std::vector<unsigned char>, std::string> token_information(
    HANDLE process, TOKEN_INFORMATION_CLASS which) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::unexpected(last_os_error_text());
  const unique_handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), which, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), which, buffer.data(), size, &size)) {
    return std::unexpected(last_os_error_text());
  }
  return buffer;
}

PSID user_sid(std::vector<unsigned char>& user) {
  return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

// An integrity SID's level: its last sub-authority (S-1-16-{level}).
DWORD level_of(PSID sid) {
  return *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
}

std::expected<DWORD, std::string> integrity_level(HANDLE process) {
  auto label = token_information(process, TokenIntegrityLevel);
  if (!label) return std::unexpected(label.error());
  return level_of(reinterpret_cast<TOKEN_MANDATORY_LABEL*>(label->data())->Label.Sid);
}

// The level of `sacl`'s mandatory label; medium when it has none.
DWORD label_level(PACL sacl) {
  if (sacl == nullptr) return SECURITY_MANDATORY_MEDIUM_RID;
  for (DWORD i = 0; i < sacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(sacl, i, reinterpret_cast<void**>(&header))) continue;
    if (header->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE) continue;
    auto* label = reinterpret_cast<SYSTEM_MANDATORY_LABEL_ACE*>(header);
    return level_of(reinterpret_cast<PSID>(&label->SidStart));
  }
  return SECURITY_MANDATORY_MEDIUM_RID;
}

}  // namespace

std::expected<std::wstring, std::string> own_user_sid_text() {
  auto user = token_information(GetCurrentProcess(), TokenUser);
  if (!user) return std::unexpected(user.error());
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(user_sid(*user), &text)) return std::unexpected(last_os_error_text());
  const unique_local owned(text);
  return std::wstring(text);
}

std::expected<void, std::string> check_object_maker(HANDLE object) {
  PSID owner = nullptr;
  PACL sacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  const DWORD status = GetSecurityInfo(object, SE_KERNEL_OBJECT,
                                       OWNER_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION,
                                       &owner, nullptr, nullptr, &sacl, &raw);
  if (status != ERROR_SUCCESS) {
    return std::unexpected("could not be checked: " + os_error_text(status));
  }
  const unique_local descriptor(raw);
  auto ours = token_information(GetCurrentProcess(), TokenUser);
  auto own_level = integrity_level(GetCurrentProcess());
  if (!ours || !own_level) {
    return std::unexpected("could not be checked: " + (ours ? own_level.error() : ours.error()));
  }
  if (owner == nullptr || !EqualSid(owner, user_sid(*ours))) {
    return std::unexpected("was made by another user");
  }
  if (label_level(sacl) < std::min<DWORD>(*own_level, SECURITY_MANDATORY_MEDIUM_RID)) {
    return std::unexpected("was made at a lower integrity level");
  }
  return {};
}

std::expected<unique_handle, std::string> check_pipe_server(HANDLE pipe,
                                                            const FILETIME& connected_at) {
  ULONG pid = 0;
  if (!GetNamedPipeServerProcessId(pipe, &pid)) {
    return std::unexpected("could not be checked: its server's process id: " +
                           last_os_error_text());
  }
  unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) {
    return std::unexpected("could not be checked: its server process: " + last_os_error_text());
  }
  // With the handle held the id cannot pass to another process; it may already have passed,
  // from a server that ended, to a process started since.
  FILETIME created{}, exited{}, kernel{}, user{};
  DWORD exit_code = 0;
  if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user) ||
      !GetExitCodeProcess(process.get(), &exit_code)) {
    return std::unexpected("could not be checked: its server's times: " + last_os_error_text());
  }
  if (exit_code != STILL_ACTIVE || CompareFileTime(&created, &connected_at) > 0) {
    return std::unexpected("is held by a process that is not the one that made it");
  }
  ULONG again = 0;
  if (!GetNamedPipeServerProcessId(pipe, &again) || again != pid) {
    return std::unexpected("is held by a process that is not the one that made it");
  }
  auto theirs = token_information(process.get(), TokenUser);
  auto ours = token_information(GetCurrentProcess(), TokenUser);
  if (!theirs || !ours) {
    return std::unexpected("could not be checked: its server's user: " +
                           (theirs ? ours.error() : theirs.error()));
  }
  if (!EqualSid(user_sid(*theirs), user_sid(*ours))) {
    return std::unexpected("is held by a process of another user");
  }
  auto their_level = integrity_level(process.get());
  auto own_level = integrity_level(GetCurrentProcess());
  if (!their_level || !own_level) {
    return std::unexpected("could not be checked: its server's integrity level: " +
                           (their_level ? own_level.error() : their_level.error()));
  }
  if (*their_level < *own_level) {
    return std::unexpected("is held by a process at a lower integrity level");
  }
  return process;
}

}  // namespace velto::platform
