#include "platform/linux/channel_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/linux/os_error.hpp"

namespace velto::platform::channel_folder {
namespace {

std::unexpected<std::string> failed(const std::string& what) {
  return std::unexpected(what + ": " + os_error_text(errno));
}

std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Anyone who could write here could stand in for the launcher and be handed the session token.
std::expected<void, std::string> check_private(const std::string& path, const struct stat& info) {
  if (info.st_uid != ::geteuid()) {
    return std::unexpected(path + " belongs to another user (uid " + std::to_string(info.st_uid) +
                           ")");
  }
  if ((info.st_mode & 077) != 0) {
    return std::unexpected(path + " is open to others (mode " + mode_text(info.st_mode) + ")");
  }
  return {};
}

// Removes every entry of `folder` that someone else owns: while it was open, anyone could have
// left a socket, a link or a lock of theirs at our names.
std::expected<void, std::string> remove_others_entries(int folder, const std::string& path) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return failed(path);
  const std::unique_ptr<DIR, decltype([](DIR* d) { ::closedir(d); })> dir(::fdopendir(listing));
  if (!dir) {
    const int error = errno;
    ::close(listing);
    return std::unexpected(path + ": " + os_error_text(error));
  }
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return failed(path);
      return {};
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return failed(path + "/" + std::string(name));
    }
    if (info.st_uid == ::geteuid()) continue;
    const int flags = S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0;
    if (::unlinkat(folder, entry->d_name, flags) != 0 && errno != ENOENT) {
      return failed("removing " + path + "/" + std::string(name));
    }
  }
}

// The path of an entry of the open folder, resolved through the descriptor itself: nothing
// renamed or linked on the way since the checks can change which folder it names.
std::string path_through(int fd, const std::string& fallback) {
  const std::string through = "/proc/self/fd/" + std::to_string(fd);
  struct stat info {};
  if (::stat(through.c_str(), &info) != 0) return fallback;  // no /proc: the folder's own path
  return through;
}

}  // namespace

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<ChannelFolder, std::string> open_channel_folder(const std::string& runtime) {
  // The runtime folder may be reached through a link (a system's choice); what counts is the
  // folder the descriptor holds.
  Fd base(::open(runtime.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!base) return failed(runtime);
  struct stat info {};
  if (::fstat(base.get(), &info) != 0) return failed(runtime);
  if (auto checked = check_private(runtime, info); !checked)
    return std::unexpected(checked.error());

  ChannelFolder folder;
  folder.path = runtime + "/" + kFolderName;
  if (::mkdirat(base.get(), kFolderName, 0700) != 0 && errno != EEXIST) return failed(folder.path);
  folder.fd =
      Fd(::openat(base.get(), kFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.fd) {
    if (errno == ELOOP || errno == ENOTDIR) {
      return std::unexpected(folder.path + " is not a folder");
    }
    return failed(folder.path);
  }
  if (::fstat(folder.fd.get(), &info) != 0) return failed(folder.path);
  if (info.st_uid != ::geteuid()) {
    return std::unexpected(folder.path + " belongs to another user (uid " +
                           std::to_string(info.st_uid) + ")");
  }
  if ((info.st_mode & 077) != 0) {
    // Closed first, so that nobody adds to it while it is emptied.
    if (::fchmod(folder.fd.get(), 0700) != 0) return failed(folder.path);
    if (auto emptied = remove_others_entries(folder.fd.get(), folder.path); !emptied) {
      return std::unexpected(emptied.error());
    }
  }
  folder.socket_path = path_through(folder.fd.get(), folder.path) + "/" + kSocketName;
  return folder;
}

std::expected<Fd, std::string> open_lock_file(const ChannelFolder& folder) {
  const std::string path = folder.path + "/" + kLockName;
  // O_NONBLOCK: a FIFO planted at the name must not hang the open.
  constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const auto is_ours = [](const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
  };
  // A few times at most: another start of ours may replace the same planted entry at the same
  // moment, and the lock it makes is as good as ours.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Fd lock(::openat(folder.fd.get(), kLockName, kFlags, 0600));
    struct stat info {};
    if (lock) {
      if (::fstat(lock.get(), &info) != 0) return failed(path);
      if (is_ours(info)) return lock;
    }
    // Not a lock of ours: locking it would lock whatever it names (a link's target, a file
    // someone else holds), so it is replaced, unless another start has just done that.
    if (::fstatat(folder.fd.get(), kLockName, &info, AT_SYMLINK_NOFOLLOW) == 0 && is_ours(info)) {
      continue;
    }
    if (::unlinkat(folder.fd.get(), kLockName, 0) != 0 && errno != ENOENT) {
      return failed("removing " + path);
    }
    Fd fresh(::openat(folder.fd.get(), kLockName, kFlags | O_EXCL, 0600));
    if (fresh) return fresh;
    if (errno != EEXIST) return failed(path);
  }
  return std::unexpected(path + " keeps being replaced");
}

}  // namespace velto::platform::channel_folder
