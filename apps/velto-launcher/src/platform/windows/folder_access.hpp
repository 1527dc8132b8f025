#pragma once

#include <windows.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velto::platform {

// Whether `owner` may hold a folder of the user's secrets: the user, or the accounts Windows
// itself gives every profile folder to (SYSTEM; Administrators, which owns what an elevated
// run of the same user creates). Any other owner could change the folder's list at will.
bool is_trusted_folder_owner(PSID owner, PSID user);

// An access list to set on a folder in place of one that lets others write into it.
struct TightenedAccessList {
  std::vector<unsigned char> acl;  // an ACL record, ready for SetNamedSecurityInfoW
  // Cut off from the parent's list: it was before, or a removed entry came from the parent
  // (which would pass it on again).
  bool protect = false;
};

// The folder's list `dacl` without the entries that let anyone but the user, SYSTEM,
// Administrators (and the owner, through OWNER RIGHTS) change what it holds; every other entry
// is kept as it is. Nothing when no such entry exists. No list at all lets everyone in: it
// becomes one granting the user, SYSTEM and Administrators full control. The error is the
// system's, should the new list not be built.
std::expected<std::optional<TightenedAccessList>, std::string> without_others_writing(
    const ACL* dacl, bool protected_list, PSID user);

}  // namespace velto::platform
