#pragma once

// The launcher channel's folder on Linux, `$XDG_RUNTIME_DIR/qova-velto`, and the lock file in
// it. Everything is reached through descriptors opened without following links, so that nothing
// named after the checks can be swapped for something else.

#include <expected>
#include <string>
#include <utility>

namespace velto::platform::channel_folder {

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

inline constexpr const char* kFolderName = "qova-velto";
inline constexpr const char* kLockName = "launcher.lock";
inline constexpr const char* kSocketName = "launcher.sock";

// The launcher's folder, open, with the path by which a socket in it is bound or reached.
struct ChannelFolder {
  Fd fd;
  std::string path;         // as the user would name it, for lines
  std::string socket_path;  // the socket's path through the open folder
};

// Checks `runtime` ($XDG_RUNTIME_DIR: the user's own, mode 0700, as the XDG Base Directory
// rules ask), then makes or opens the launcher's folder in it. The folder must be the user's;
// one found open to others is closed (0700) and emptied of every entry someone else owns. The
// error is the reason for the line.
std::expected<ChannelFolder, std::string> open_channel_folder(const std::string& runtime);

// The lock file, opened for locking: a regular file of the user's with no other name. Anything
// else at its name (a link, a file with a second name, someone else's file) is removed and a
// new lock made in its place.
std::expected<Fd, std::string> open_lock_file(const ChannelFolder& folder);

}  // namespace velto::platform::channel_folder
