#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform {

// Where a secret stands in the arguments: bytes [offset, offset + length) of argument `index`
// (counted as arguments() counts, the program name left out).
struct ArgumentSecret {
  std::size_t index = 0;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Operating-system services used by start-up and the scheme server. Paths are UTF-8 text in
// the platform's own form (backslashes on Windows). Errors are the system's message followed
// by " (os error {code})".
class OsServices {
 public:
  virtual ~OsServices() = default;

  // The arguments after the program name, as UTF-8 text.
  virtual std::vector<std::string> arguments() const = 0;

  // Overwrites these bytes in the process's own copy of its command line, which other local
  // users can read for as long as the process runs; the arguments keep their length, and
  // arguments() still returns them as they were. Nothing by default: on Windows another user
  // cannot read a process's command line without administrator rights.
  virtual void blank_arguments(std::span<const ArgumentSecret> secrets) const { (void)secrets; }

  // Full path of the running executable as the system reports it.
  virtual std::expected<std::string, std::string> executable_path() const = 0;

  // The variable's value when it is set and valid Unicode (even when empty); nothing otherwise.
  virtual std::optional<std::string> environment_variable(std::string_view name) const = 0;

  // The per-user local application-data folder, or "." when the system cannot give one.
  virtual std::string local_data_folder() const = 0;

  // The platform's path separator: '\\' on Windows, '/' elsewhere.
  virtual char path_separator() const = 0;

  // True when the file system gives attributes for `path` (a file or a folder).
  virtual bool path_exists(const std::string& path) const = 0;

  // The canonical absolute form of `path`, or nothing when it cannot be obtained.
  virtual std::optional<std::string> canonical_path(const std::string& path) const = 0;

  // The whole content of a regular file.
  virtual std::expected<std::string, std::string> read_file(const std::string& path) const = 0;

  // Creates `path` and missing parents; folders this creates are private to the user.
  virtual std::expected<void, std::string> create_directories(const std::string& path) const = 0;

  // Replaces the file's content in one step (a temporary file in the same folder, then a
  // rename), so that readers see either the old or the new content; the file is private to
  // the user. An existing file that is not writable (read-only) is left intact and the
  // system's "permission denied" error returned; a symbolic link (Windows: any reparse point)
  // at `path` is never replaced.
  virtual std::expected<void, std::string> replace_file(const std::string& path,
                                                        std::string_view content) const = 0;

  // Readies an existing folder to hold secrets: it must belong to the current user (Windows:
  // or to SYSTEM or Administrators, who hold every profile folder) and be closed to everyone
  // else. A folder others could write is made private by taking away their access, nothing
  // else (the result is then true); a folder of anyone else is refused with the reason. A
  // missing folder is no error (false).
  virtual std::expected<bool, std::string> secure_private_folder(const std::string& path) const = 0;

  // True when `path` itself is a symbolic link (Windows: any reparse point), not followed.
  virtual bool is_symbolic_link(const std::string& path) const = 0;

  // Registers `exe` for the current user as the handler of qova-velto: links. Success carries
  // the name of the store written ("HKCU", "XDG") for the success line.
  virtual std::expected<std::string, std::string> register_launch_protocol(
      const std::string& exe) const = 0;
};

// The backend's services for this process.
std::unique_ptr<OsServices> make_os_services(int argc, char** argv);

}  // namespace velto::platform
