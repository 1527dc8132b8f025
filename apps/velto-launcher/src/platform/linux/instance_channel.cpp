// The user session's launcher channel on Linux: a Unix socket in a private folder of
// $XDG_RUNTIME_DIR, guarded by a lock file that the running launcher holds for its whole life.
// The kernel drops the lock when the process ends however it ends, so a killed launcher leaves
// only files that the next claimant replaces; and the lock, not the socket's name, decides
// which of two simultaneous starts is the launcher.
//
// Every wait on a socket is a poll with the time left to one deadline: the second start's whole
// exchange has one, and so has each sender the listener reads, so that no peer can hold either
// side past it.

#include "platform/instance_channel.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/text.hpp"
#include "platform/linux/channel_folder.hpp"
#include "platform/linux/os_error.hpp"

namespace velto::platform {
namespace {

using channel_folder::ChannelFolder;
using channel_folder::Fd;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReplyLimit = 256;
// A second start sends its few bytes at once; a sender that has not finished by then is dropped.
constexpr std::chrono::milliseconds kSenderDeadline{1000};
// Senders read at the same time; a new one beyond this drops the one that has waited longest.
constexpr std::size_t kMostSenders = 16;
// How long accepting pauses when the process is out of descriptors.
constexpr std::chrono::milliseconds kAcceptPause{100};

// The time left until `deadline` as a poll time-out: never negative, rounded up.
int poll_timeout(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
}

// Waits until `fd` is ready for `events` or the deadline passes; false on the deadline or an
// error (the socket's own failure shows in the next call on it).
bool wait_for(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd watched{fd, events, 0};
    const int ready = ::poll(&watched, 1, poll_timeout(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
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

// One sender the listener is reading. Complete once the sender ends its side, or one byte past
// the limit arrives (which tells the receiver it is too long without reading the rest).
struct Sender {
  Fd fd;
  Clock::time_point deadline;
  std::string message;
};

enum class Reading { pending, complete, failed };

Reading read_available(Sender& sender) {
  char buffer[4096];
  while (sender.message.size() <= kHandOverMessageLimit) {
    const std::size_t room = kHandOverMessageLimit + 1 - sender.message.size();
    const ssize_t got = ::recv(sender.fd.get(), buffer, std::min(sizeof buffer, room), 0);
    if (got > 0) {
      sender.message.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) return Reading::complete;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Reading::pending;
    return Reading::failed;
  }
  return Reading::complete;
}

class UnixSocketListener final : public InstanceListener {
 public:
  UnixSocketListener(ChannelFolder folder, Fd lock, Fd socket)
      : folder_(std::move(folder)),
        lock_(std::move(lock)),
        socket_(std::move(socket)),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  ~UnixSocketListener() override {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      (void)!::write(wake_.get(), &one, sizeof one);
      thread_.join();
    }
    // Still ours: the lock is held until lock_ closes below.
    ::unlinkat(folder_.fd.get(), channel_folder::kSocketName, 0);
  }

  void start(HandOverReceiver receive) override {
    if (thread_.joinable()) return;
    if (!wake_) {
      log_line("the single-launcher channel could not start: eventfd: " + os_error_text(errno));
      return;
    }
    thread_ = std::thread([this, receive = std::move(receive)] { serve(receive); });
  }

 private:
  void serve(const HandOverReceiver& receive) {
    std::deque<Sender> senders;
    std::optional<Clock::time_point> accept_paused_until;
    std::vector<pollfd> watched;
    while (true) {
      const auto now = Clock::now();
      if (accept_paused_until && now >= *accept_paused_until) accept_paused_until.reset();
      watched.assign(
          {{wake_.get(), POLLIN, 0}, {accept_paused_until ? -1 : socket_.get(), POLLIN, 0}});
      std::optional<Clock::time_point> next_deadline = accept_paused_until;
      for (const auto& sender : senders) {
        watched.push_back({sender.fd.get(), POLLIN, 0});
        next_deadline = std::min(next_deadline.value_or(sender.deadline), sender.deadline);
      }
      const int timeout = next_deadline ? poll_timeout(*next_deadline) : -1;
      if (::poll(watched.data(), watched.size(), timeout) < 0) {
        if (errno == EINTR) continue;
        log_line("the single-launcher channel stopped: poll: " + os_error_text(errno));
        return;
      }
      if (watched[0].revents != 0) return;

      // Senders that sent more, then those past their deadline.
      std::vector<bool> done(senders.size(), false);
      for (std::size_t i = 0; i < senders.size(); ++i) {
        if (watched[i + 2].revents != 0) done[i] = finish_if_complete(senders[i], receive);
      }
      const auto after = Clock::now();
      for (std::size_t i = 0; i < senders.size(); ++i) {
        if (!done[i] && senders[i].deadline <= after) {
          report_dropped(after, false);
          done[i] = true;
        }
      }
      std::deque<Sender> kept;
      for (std::size_t i = 0; i < senders.size(); ++i) {
        if (!done[i]) kept.push_back(std::move(senders[i]));
      }
      senders = std::move(kept);

      if (watched[1].revents != 0) accept_one(senders, receive, accept_paused_until);
    }
  }

  void accept_one(std::deque<Sender>& senders, const HandOverReceiver& receive,
                  std::optional<Clock::time_point>& accept_paused_until) {
    Fd peer(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!peer) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The socket stays readable: without a pause this would spin.
        log_line("hand-over not read: accept: " + os_error_text(errno));
        accept_paused_until = Clock::now() + kAcceptPause;
      }
      return;
    }
    if (!peer_is_this_user(peer.get())) {
      log_line("hand-over refused: a connection from another user");
      return;
    }
    Sender sender{std::move(peer), Clock::now() + kSenderDeadline, {}};
    // A second start has usually sent everything before it is accepted: answered at once.
    if (finish_if_complete(sender, receive)) return;
    if (senders.size() >= kMostSenders) {
      report_dropped(Clock::now(), true);
      senders.pop_front();
    }
    senders.push_back(std::move(sender));
  }

  // Reads what the sender has sent; a complete message is answered. True when the sender is
  // done with (answered or failed).
  static bool finish_if_complete(Sender& sender, const HandOverReceiver& receive) {
    switch (read_available(sender)) {
      case Reading::pending:
        return false;
      case Reading::failed:
        return true;
      case Reading::complete:
        break;
    }
    const std::string reply = receive(std::move(sender.message));
    // The reply is far smaller than an empty socket buffer; a sender that went away meanwhile
    // simply misses it.
    (void)::send(sender.fd.get(), reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return true;
  }

  // One line a second at most: any process of the user can open connections and send nothing.
  void report_dropped(Clock::time_point now, bool for_room) {
    if (last_drop_line_ && now - *last_drop_line_ < std::chrono::seconds(1)) return;
    last_drop_line_ = now;
    const std::string why = for_room ? "more than " + std::to_string(kMostSenders) +
                                           " senders at once, the one waiting longest goes"
                                     : "the sender did not finish within " +
                                           std::to_string(kSenderDeadline.count()) + " ms";
    log_line("hand-over dropped: " + why + " (others dropped in the same second get no line)");
  }

  ChannelFolder folder_;
  Fd lock_;
  Fd socket_;
  Fd wake_;
  std::optional<Clock::time_point> last_drop_line_;
  std::thread thread_;
};

std::optional<std::string> runtime_folder() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (value == nullptr || *value != '/' || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::expected<Fd, std::string> listen_at(const ChannelFolder& folder) {
  const std::string shown = folder.path + "/" + channel_folder::kSocketName;
  const auto address = socket_address(folder.socket_path);
  if (!address) return std::unexpected(shown + ": the path is too long for a socket");
  // A launcher that ended without cleaning up left its socket; the lock says it is gone.
  if (::unlinkat(folder.fd.get(), channel_folder::kSocketName, 0) != 0 && errno != ENOENT) {
    return std::unexpected(shown + ": " + os_error_text(errno));
  }
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return std::unexpected("socket: " + os_error_text(errno));
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(socket.get(), 16) != 0) {
    return std::unexpected(shown + ": " + os_error_text(errno));
  }
  return socket;
}

// Connects without blocking: a full backlog or a listener not there yet is "nobody listening"
// (the caller tries again), never a wait past the deadline.
std::optional<Fd> connect_by(const std::string& path, Clock::time_point deadline) {
  const auto address = socket_address(path);
  if (!address) return std::nullopt;
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return std::nullopt;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0)
    return socket;
  if (errno != EINPROGRESS && errno != EINTR) return std::nullopt;
  if (!wait_for(socket.get(), POLLOUT, deadline)) return std::nullopt;
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
    return std::nullopt;
  return socket;
}

// One attempt to hand the message over within `deadline`, connecting included; nothing when
// nobody listens yet or the answer did not come in time.
std::optional<std::string> try_hand_over(const std::string& path, std::string_view message,
                                         Clock::time_point deadline) {
  auto socket = connect_by(path, deadline);
  if (!socket || !peer_is_this_user(socket->get())) return std::nullopt;
  const int fd = socket->get();
  while (!message.empty()) {
    const ssize_t sent = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      message.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, deadline))
      continue;
    return std::nullopt;
  }
  if (::shutdown(fd, SHUT_WR) != 0) return std::nullopt;
  // The running launcher answers in one piece and closes; what is not complete by the deadline
  // is no answer.
  std::string reply;
  char buffer[kReplyLimit];
  while (reply.size() < kReplyLimit) {
    const ssize_t got = ::recv(fd, buffer, kReplyLimit - reply.size(), 0);
    if (got > 0) {
      reply.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLIN, deadline)) continue;
    return std::nullopt;
  }
  if (reply.empty()) return std::nullopt;
  return reply;
}

}  // namespace

std::uint64_t current_process_id() {
  return static_cast<std::uint64_t>(::getpid());
}

ChannelClaim claim_instance_channel(std::string_view message, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds(0));
  const auto runtime = runtime_folder();
  if (!runtime) return NoChannel{};
  auto folder = channel_folder::open_channel_folder(*runtime);
  if (!folder) return NoChannel{folder.error()};
  auto lock = channel_folder::open_lock_file(*folder);
  if (!lock) return NoChannel{lock.error()};

  while (true) {
    if (::flock(lock->get(), LOCK_EX | LOCK_NB) == 0) {
      auto socket = listen_at(*folder);
      if (!socket) return NoChannel{socket.error()};
      return ChannelClaimed{std::make_unique<UnixSocketListener>(
          std::move(*folder), std::move(*lock), std::move(*socket))};
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return NoChannel{folder->path + "/" + channel_folder::kLockName + ": " +
                       os_error_text(errno)};
    }
    // The holder may still be starting (its socket not yet listening): try again until the
    // deadline, and take the lock ourselves if it ends meanwhile.
    if (auto reply = try_hand_over(folder->socket_path, message, deadline)) {
      return LaunchHandedOver{std::move(*reply)};
    }
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      return NoChannel{"the running launcher did not answer within " +
                       std::to_string(timeout.count()) + " ms"};
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(20)));
  }
}

}  // namespace velto::platform
