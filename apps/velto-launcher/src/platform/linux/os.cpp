#include "platform/os.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "common/text.hpp"
#include "platform/linux/files.hpp"
#include "platform/linux/os_error.hpp"
#include "platform/linux/xdg_registration.hpp"

namespace velto::platform {
namespace {

using linux_files::UniqueFd;

std::unexpected<std::string> last_error() {
  return std::unexpected(os_error_text(errno));
}

// Paths are UTF-8 text here; a variable that is not cannot name a usable folder.
std::optional<std::string> non_empty_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::expected<void, std::string> make_directory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  const int error = errno;
  struct stat info {};
  if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return std::unexpected(os_error_text(error == EEXIST ? ENOTDIR : error));
}

class LinuxOsServices final : public OsServices {
 public:
  LinuxOsServices(std::vector<std::string> arguments, std::vector<char*> raw_arguments)
      : arguments_(std::move(arguments)), raw_arguments_(std::move(raw_arguments)) {}

  std::vector<std::string> arguments() const override { return arguments_; }

  // /proc/PID/cmdline (and so ps) reads the argument strings in the process's own memory: the
  // secret's bytes are overwritten there, each argument keeping its length.
  void blank_arguments(std::span<const ArgumentSecret> secrets) const override {
    for (const auto& secret : secrets) {
      if (secret.index >= raw_arguments_.size()) continue;
      char* raw = raw_arguments_[secret.index];
      const std::string_view bytes(raw);
      std::size_t start = std::min(secret.offset, bytes.size());
      std::size_t end = std::min(secret.offset + secret.length, bytes.size());
      if (!is_valid_utf8(bytes)) {
        // The text replaced bytes that were not UTF-8, so its offsets hold only up to the first
        // difference: from there (or the secret, if sooner) the whole rest is blanked.
        const std::string& text = arguments_[secret.index];
        const auto differ = std::ranges::mismatch(bytes, text).in1 - bytes.begin();
        start = std::min(start, static_cast<std::size_t>(differ));
        end = bytes.size();
      }
      std::fill(raw + start, raw + end, '*');
    }
  }

  std::expected<std::string, std::string> executable_path() const override {
    std::string buffer(256, '\0');
    while (true) {
      const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
      if (length < 0) return last_error();
      if (static_cast<std::size_t>(length) < buffer.size()) {
        buffer.resize(static_cast<std::size_t>(length));
        return utf8_lossy(buffer);
      }
      buffer.resize(buffer.size() * 2);  // possibly cut off: try again with more room
    }
  }

  std::optional<std::string> environment_variable(std::string_view name) const override {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
  }

  std::string local_data_folder() const override {
    // XDG base directories: only an absolute $XDG_DATA_HOME counts.
    if (auto data_home = non_empty_variable("XDG_DATA_HOME");
        data_home && data_home->front() == '/')
      return *data_home;
    if (auto home = non_empty_variable("HOME")) return *home + "/.local/share";
    return ".";
  }

  char path_separator() const override { return '/'; }

  bool path_exists(const std::string& path) const override {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
  }

  std::optional<std::string> canonical_path(const std::string& path) const override {
    // realpath allocates the result itself, so no length limit applies.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) return std::nullopt;
    return utf8_lossy(resolved.get());
  }

  std::expected<std::string, std::string> read_file(const std::string& path) const override {
    // O_NONBLOCK keeps a FIFO planted at the path from hanging the open; it is refused below.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return last_error();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return last_error();
    if (S_ISDIR(info.st_mode)) return std::unexpected(os_error_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return std::unexpected(os_error_text(EINVAL));
    // Read straight into the result (files can be megabytes); the byte to spare lets the read
    // that meets the end return 0 without growing, and a file that grew meanwhile still fits.
    std::string content(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t filled = 0;
    while (true) {
      if (filled == content.size()) content.resize(content.size() * 2);
      const ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
      if (got == 0) {
        content.resize(filled);
        return content;
      }
      if (got < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      filled += static_cast<std::size_t>(got);
    }
  }

  std::expected<void, std::string> create_directories(const std::string& path) const override {
    // Each missing folder on the way is made 0700; existing ones are left as they are.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      if (path[slash - 1] == '/') continue;
      if (auto made = make_directory(path.substr(0, slash)); !made) return made;
    }
    if (!path.empty() && path.back() != '/') return make_directory(path);
    return {};
  }

  std::expected<void, std::string> replace_file(const std::string& path,
                                                std::string_view content) const override {
    // The rename below replaces whatever has the name, its permissions and links aside: a
    // link is refused, and a file that may not be written (or whose owner took away the write
    // bit, which a privileged user would otherwise ignore) is left as it is.
    if (struct stat info{}; ::lstat(path.c_str(), &info) == 0) {
      if (S_ISLNK(info.st_mode)) return std::unexpected(os_error_text(ELOOP));
      if (S_ISREG(info.st_mode)) {
        if ((info.st_mode & S_IWUSR) == 0) return std::unexpected(os_error_text(EACCES));
        const UniqueFd probe(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (!probe) return last_error();
      }
    }
    if (const int error = linux_files::replace_file_atomically(path, content, 0600)) {
      return std::unexpected(os_error_text(error));
    }
    return {};
  }

  std::expected<bool, std::string> secure_private_folder(const std::string& path) const override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return false;
      return last_error();
    }
    if (!S_ISDIR(info.st_mode)) return std::unexpected(os_error_text(ENOTDIR));
    if (info.st_uid != ::geteuid()) {
      return std::unexpected("owned by another user (uid " + std::to_string(info.st_uid) + ")");
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return false;
    if (::chmod(path.c_str(), 0700) != 0) return last_error();
    return true;
  }

  bool is_symbolic_link(const std::string& path) const override {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  }

  std::expected<std::string, std::string> register_launch_protocol(
      const std::string& exe) const override {
    if (auto registered = register_xdg_scheme_handler(exe); !registered)
      return std::unexpected(registered.error());
    return std::string("XDG");
  }

 private:
  std::vector<std::string> arguments_;
  std::vector<char*> raw_arguments_;  // argv[1…], the strings the system gave the process
};

// With fd 0, 1 or 2 closed at start, the next file opened would take that number and
// diagnostic lines would land in it; /dev/null holds the place instead.
void occupy_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) return;
    if (null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

}  // namespace

std::unique_ptr<OsServices> make_os_services(int argc, char** argv) {
  occupy_standard_descriptors();
  std::vector<std::string> arguments;
  std::vector<char*> raw_arguments;
  // Bytes that are not UTF-8 become U+FFFD; the argument and its neighbours are kept.
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    arguments.push_back(utf8_lossy(argv[i]));
    raw_arguments.push_back(argv[i]);
  }
  return std::make_unique<LinuxOsServices>(std::move(arguments), std::move(raw_arguments));
}

}  // namespace velto::platform
