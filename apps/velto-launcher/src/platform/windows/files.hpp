#pragma once

#include <windows.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velto::platform {

// The final path name of the file or folder at `path`, as the system gives it (normalised,
// drive-letter volume, with its "\\?\" prefix); nothing when it cannot be opened or named.
std::optional<std::string> final_path_name(const std::string& path);

std::expected<std::string, std::string> read_whole_file(const std::string& path);

// The full path of the running executable, or the system error code.
std::expected<std::wstring, DWORD> module_file_name();

enum class FolderSecurity {
  // Closed to all but the user, SYSTEM and Administrators, whatever the parent allows.
  private_to_user,
  // What the parent passes on, as for any folder the user makes: the browser engine's profile,
  // which the runtime's own processes must be able to reach.
  inherited,
};

// Creates `path` and any missing parents, each folder created here with `security`.
std::expected<void, std::string> create_folder_tree(
    const std::string& path, FolderSecurity security = FolderSecurity::private_to_user);

// Readies an existing folder to hold the user's secrets: one owned by the user, SYSTEM or
// Administrators is accepted, any other owner refused ("owned by another user"). When anyone
// else may write into it, their entries are removed from its access list (true then); the
// other entries stay. A missing folder is no error (false).
std::expected<bool, std::string> secure_private_folder(const std::string& path);

// True when the file or folder at `path` is a reparse point (symbolic link, junction, ...).
bool is_reparse_point(const std::string& path);

// Writes `content` to a private temporary file beside `path`, flushes it and moves it over
// `path` in one step. A reparse point or a read-only
// file at `path` is refused and left as it is.
std::expected<void, std::string> replace_whole_file(const std::string& path,
                                                    std::string_view content);

}  // namespace velto::platform
