#include "platform/linux/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velto::platform::linux_files {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::close() {
  return ::close(std::exchange(fd_, -1));
}

namespace {

// True when `path` is already a regular file of this user's, with no other names, holding
// exactly `content` with `mode`: replacing it would change nothing for any reader and cost only
// the flushes to the disk, which every start that writes its registration would otherwise pay
// (most of the time of a start that only hands its launch over).
bool holds_already(const std::string& path, std::string_view content, mode_t mode) {
  // O_NONBLOCK keeps a FIFO planted at the path from hanging the open; it is no regular file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 07777) != mode || info.st_nlink != 1 ||
      static_cast<std::size_t>(info.st_size) != content.size()) {
    return false;
  }
  // One byte to spare: a file that grew since the fstat shows as longer.
  std::string existing(content.size() + 1, '\0');
  std::size_t filled = 0;
  while (filled < existing.size()) {
    const ssize_t got = ::read(fd.get(), existing.data() + filled, existing.size() - filled);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return std::string_view(existing.data(), filled) == content;
}

}  // namespace

int replace_file_atomically(const std::string& path, std::string_view content, mode_t mode) {
  if (holds_already(path, content, mode)) return 0;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temporary =
      (slash == std::string::npos ? std::string() : folder) + "." + name + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));  // O_EXCL, mode 0600
  if (!fd) return errno;
  const auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    return error;
  };
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  while (!content.empty()) {
    const ssize_t written = ::write(fd.get(), content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
  // Make the rename itself durable; the file is already complete either way.
  if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) {
    ::fsync(dir.get());
  }
  return 0;
}

}  // namespace velto::platform::linux_files
