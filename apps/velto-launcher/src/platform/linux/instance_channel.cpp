// The user session's launcher channel on Linux: a Unix socket in a private folder of
// $XDG_RUNTIME_DIR, guarded by a lock file that the running launcher holds for its whole life.
// The kernel drops the lock when the process ends however it ends, so a killed launcher leaves
// only files that the next claimant replaces; and the lock, not the socket's name, decides
// which of two simultaneous starts is the launcher.

#include "platform/instance_channel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "common/diagnostics.hpp"
#include "common/text.hpp"
#include "platform/linux/os_error.hpp"

namespace velto::platform {
namespace {

constexpr std::size_t kReplyLimit = 256;
// A second start sends its few bytes at once; one that does not is not waited for longer.
constexpr int kReceiveTimeoutSeconds = 1;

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
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct ChannelPaths {
  std::string folder;
  std::string lock;
  std::string socket;
};

// Only the user's own private folder may hold the channel: anyone who could write there could
// stand in for the launcher and be handed the session token.
std::expected<void, std::string> ready_private_folder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(folder + ": " + os_error_text(errno));
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0)
    return std::unexpected(folder + ": " + os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(folder + " is not a folder");
  if (info.st_uid != ::geteuid()) return std::unexpected(folder + " belongs to another user");
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return std::unexpected(folder + ": " + os_error_text(errno));
  }
  return {};
}

bool peer_is_this_user(int fd) {
  struct ucred peer {};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

void set_timeout(int fd, int option, std::chrono::microseconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000);
  value.tv_usec = static_cast<suseconds_t>(timeout.count() % 1'000'000);
  if (value.tv_sec == 0 && value.tv_usec == 0) value.tv_usec = 1000;
  ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

// Reads until the peer ends its side, `limit` bytes arrive, or a read times out.
std::string read_some(int fd, std::size_t limit) {
  std::string data;
  char buffer[4096];
  while (data.size() < limit) {
    const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, limit - data.size()), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  return data;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

class UnixSocketListener final : public InstanceListener {
 public:
  UnixSocketListener(Fd lock, Fd socket, std::string socket_path)
      : lock_(std::move(lock)),
        socket_(std::move(socket)),
        socket_path_(std::move(socket_path)),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  ~UnixSocketListener() override {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      (void)!::write(wake_.get(), &one, sizeof one);
      thread_.join();
    }
    // Still ours: the lock is held until lock_ closes below.
    ::unlink(socket_path_.c_str());
  }

  void start(HandOverReceiver receive) override {
    if (thread_.joinable() || !wake_) return;
    thread_ = std::thread([this, receive = std::move(receive)] { serve(receive); });
  }

 private:
  void serve(const HandOverReceiver& receive) {
    while (true) {
      pollfd watched[2] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0) return;
      Fd peer(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer) continue;
      if (!peer_is_this_user(peer.get())) {
        log_line("hand-over refused: a connection from another user");
        continue;
      }
      set_timeout(peer.get(), SO_RCVTIMEO, std::chrono::seconds(kReceiveTimeoutSeconds));
      set_timeout(peer.get(), SO_SNDTIMEO, std::chrono::seconds(kReceiveTimeoutSeconds));
      // One byte past the limit tells the receiver it is too long without reading the rest.
      std::string message = read_some(peer.get(), kHandOverMessageLimit + 1);
      send_all(peer.get(), receive(std::move(message)));
    }
  }

  Fd lock_;
  Fd socket_;
  std::string socket_path_;
  Fd wake_;
  std::thread thread_;
};

std::optional<std::string> runtime_folder() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (value == nullptr || *value != '/' || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::expected<Fd, std::string> listen_at(const std::string& path) {
  const auto address = socket_address(path);
  if (!address) return std::unexpected(path + ": the path is too long for a socket");
  // A launcher that ended without cleaning up left its socket; the lock says it is gone.
  ::unlink(path.c_str());
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return std::unexpected("socket: " + os_error_text(errno));
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(socket.get(), 16) != 0) {
    return std::unexpected(path + ": " + os_error_text(errno));
  }
  return socket;
}

// One attempt to hand the message over; nothing when nobody listens yet.
std::optional<std::string> try_hand_over(const std::string& path, std::string_view message,
                                         std::chrono::steady_clock::time_point deadline) {
  const auto address = socket_address(path);
  if (!address) return std::nullopt;
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return std::nullopt;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      !peer_is_this_user(socket.get())) {
    return std::nullopt;
  }
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
      deadline - std::chrono::steady_clock::now());
  set_timeout(socket.get(), SO_SNDTIMEO, left);
  set_timeout(socket.get(), SO_RCVTIMEO, left);
  if (!send_all(socket.get(), message)) return std::nullopt;
  ::shutdown(socket.get(), SHUT_WR);
  std::string reply = read_some(socket.get(), kReplyLimit);
  if (reply.empty()) return std::nullopt;
  return reply;
}

}  // namespace

std::uint64_t current_process_id() {
  return static_cast<std::uint64_t>(::getpid());
}

ChannelClaim claim_instance_channel(std::string_view message, std::chrono::milliseconds timeout) {
  const auto runtime = runtime_folder();
  if (!runtime) return NoChannel{};
  ChannelPaths paths;
  paths.folder = *runtime + "/qova-velto";
  paths.lock = paths.folder + "/launcher.lock";
  paths.socket = paths.folder + "/launcher.sock";
  if (auto ready = ready_private_folder(paths.folder); !ready) return NoChannel{ready.error()};

  Fd lock(::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return NoChannel{paths.lock + ": " + os_error_text(errno)};

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      auto socket = listen_at(paths.socket);
      if (!socket) return NoChannel{socket.error()};
      return ChannelClaimed{
          std::make_unique<UnixSocketListener>(std::move(lock), std::move(*socket), paths.socket)};
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return NoChannel{paths.lock + ": " + os_error_text(errno)};
    }
    // The holder may still be starting (its socket not yet listening): try again until the
    // deadline, and take the lock ourselves if it ends meanwhile.
    if (auto reply = try_hand_over(paths.socket, message, deadline)) {
      return LaunchHandedOver{std::move(*reply)};
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return NoChannel{"the running launcher did not answer within " +
                       std::to_string(timeout.count()) + " ms"};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace velto::platform
