#include "platform/windows/folder_access.hpp"

#include <windows.h>

#include <vector>

#include "platform/windows/os_error.hpp"

namespace velto::platform {
namespace {

constexpr ACCESS_MASK kWriting = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                 FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;

bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return IsWellKnownSid(sid, type) != FALSE;
}

bool is_system_or_administrators(PSID sid) {
  return is_well_known(sid, WinLocalSystemSid) || is_well_known(sid, WinBuiltinAdministratorsSid);
}

// An entry that lets someone outside the user's circle change the folder itself. Entries that
// only pass rights on (inherit-only) do not act on the folder and are left to its children's
// own lists.
bool lets_others_write(const ACE_HEADER* header, PSID user) {
  if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
  if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) return false;
  const auto* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
  if ((allowed->Mask & kWriting) == 0) return false;
  PSID sid = const_cast<DWORD*>(&allowed->SidStart);
  return !EqualSid(sid, user) && !is_system_or_administrators(sid) &&
         !is_well_known(sid, WinCreatorOwnerRightsSid);
}

// The list Windows gives a profile folder: the user, SYSTEM and Administrators, passed on to
// everything inside.
std::expected<TightenedAccessList, std::string> profile_list(PSID user) {
  BYTE system[SECURITY_MAX_SID_SIZE];
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof system;
  DWORD administrators_size = sizeof administrators;
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size) ||
      !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators,
                          &administrators_size)) {
    return std::unexpected(last_os_error_text());
  }
  const PSID sids[] = {user, system, administrators};
  DWORD size = sizeof(ACL);
  for (PSID sid : sids) {
    size += static_cast<DWORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + GetLengthSid(sid);
  }
  TightenedAccessList list{std::vector<unsigned char>(size), /*protect=*/true};
  auto* acl = reinterpret_cast<ACL*>(list.acl.data());
  if (!InitializeAcl(acl, size, ACL_REVISION)) return std::unexpected(last_os_error_text());
  for (PSID sid : sids) {
    if (!AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                               FILE_ALL_ACCESS, sid)) {
      return std::unexpected(last_os_error_text());
    }
  }
  return list;
}

}  // namespace

bool is_trusted_folder_owner(PSID owner, PSID user) {
  return owner != nullptr && (EqualSid(owner, user) || is_system_or_administrators(owner));
}

std::expected<std::optional<TightenedAccessList>, std::string> without_others_writing(
    const ACL* dacl, bool protected_list, PSID user) {
  if (dacl == nullptr) {
    auto list = profile_list(user);
    if (!list) return std::unexpected(std::move(list.error()));
    return std::optional(std::move(*list));
  }
  std::vector<const ACE_HEADER*> kept;
  bool removed = false;
  bool removed_inherited = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, &entry)) return std::unexpected(last_os_error_text());
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (lets_others_write(header, user)) {
      removed = true;
      removed_inherited = removed_inherited || (header->AceFlags & INHERITED_ACE) != 0;
    } else {
      kept.push_back(header);
    }
  }
  if (!removed) return std::optional<TightenedAccessList>();
  TightenedAccessList list;
  list.protect = protected_list || removed_inherited;
  // An unprotected list gets its inherited entries from the parent again when it is set; a
  // protected one keeps them as entries of its own.
  if (!list.protect) {
    std::erase_if(kept, [](const ACE_HEADER* h) { return (h->AceFlags & INHERITED_ACE) != 0; });
  }
  DWORD size = sizeof(ACL);
  for (const ACE_HEADER* header : kept) size += header->AceSize;
  const BYTE revision = dacl->AclRevision < ACL_REVISION ? ACL_REVISION : dacl->AclRevision;
  list.acl.resize(size);
  auto* acl = reinterpret_cast<ACL*>(list.acl.data());
  if (!InitializeAcl(acl, size, revision)) return std::unexpected(last_os_error_text());
  for (const ACE_HEADER* header : kept) {
    if (!AddAce(acl, revision, MAXDWORD, const_cast<ACE_HEADER*>(header), header->AceSize)) {
      return std::unexpected(last_os_error_text());
    }
    if (list.protect) {
      void* added = nullptr;
      if (GetAce(acl, acl->AceCount - 1, &added)) {
        static_cast<ACE_HEADER*>(added)->AceFlags &= ~INHERITED_ACE;
      }
    }
  }
  return std::optional(std::move(list));
}

}  // namespace velto::platform
