// The Linux launcher channel against the real system: the folder checks, and peers that do not
// behave. Two claims from one process meet as two starts would (a flock is held per open file).
#if defined(__linux__)

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fakes/fake_os.hpp"
#include "fakes/log_capture.hpp"
#include "platform/instance_channel.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class OwnFd {
 public:
  explicit OwnFd(int fd) : fd_(fd) {}
  OwnFd(OwnFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~OwnFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

sockaddr_un address_of(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

OwnFd connect_to(const fs::path& path) {
  OwnFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const auto address = address_of(path);
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
  return fd;
}

// True once the other end has closed: waits up to `limit` for it.
bool closed_by_peer(int fd, milliseconds limit) {
  pollfd watched{fd, POLLIN, 0};
  if (::poll(&watched, 1, static_cast<int>(limit.count())) != 1) return false;
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

class InstanceChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) saved_ = old;
    fs::permissions(runtime(), fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  const fs::path& runtime() const { return temp.path(); }
  fs::path folder() const { return runtime() / "qova-velto"; }

  // Claims the channel and answers every message "accepted 1", counting them.
  std::unique_ptr<platform::InstanceListener> listen() {
    auto claim = platform::claim_instance_channel("{}", milliseconds(2000));
    auto* claimed = std::get_if<platform::ChannelClaimed>(&claim);
    if (claimed == nullptr) {
      ADD_FAILURE() << "the channel was not claimed";
      return nullptr;
    }
    claimed->listener->start([this](std::string) {
      ++received;
      return std::string("accepted 1");
    });
    return std::move(claimed->listener);
  }

  testing::TempDir temp;
  testing::LogCapture log;
  std::atomic<int> received{0};

 private:
  std::optional<std::string> saved_;
};

TEST_F(InstanceChannelTest, ARuntimeFolderOpenToOthersIsNotUsed) {
  fs::permissions(runtime(), fs::perms::all);
  const auto claim = platform::claim_instance_channel("{}", milliseconds(2000));
  const auto* none = std::get_if<platform::NoChannel>(&claim);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->reason, runtime().string() + " is open to others (mode 0777)");
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(InstanceChannelTest, ARuntimeFolderOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another owner needs root";
  ASSERT_EQ(::chown(runtime().c_str(), 65534, 65534), 0);
  const auto claim = platform::claim_instance_channel("{}", milliseconds(2000));
  const auto* none = std::get_if<platform::NoChannel>(&claim);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->reason, runtime().string() + " belongs to another user (uid 65534)");
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(InstanceChannelTest, ALauncherFolderThatIsALinkIsNotFollowed) {
  fs::create_directory(runtime() / "elsewhere");
  fs::create_directory_symlink(runtime() / "elsewhere", folder());
  const auto claim = platform::claim_instance_channel("{}", milliseconds(2000));
  const auto* none = std::get_if<platform::NoChannel>(&claim);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->reason, folder().string() + " is not a folder");
  EXPECT_TRUE(fs::is_empty(runtime() / "elsewhere"));
}

TEST_F(InstanceChannelTest, APlantedLockIsReplacedAndWhatItNamedLeftAlone) {
  const auto target = temp.write("target", "keep");
  fs::create_directory(folder());
  fs::permissions(folder(), fs::perms::owner_all);
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    if (symbolic) {
      fs::create_symlink(target, folder() / "launcher.lock");
    } else {
      fs::create_hard_link(target, folder() / "launcher.lock");
    }
    {
      // Whoever planted it holds its target locked.
      OwnFd held(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
      auto listener = listen();
      ASSERT_NE(listener, nullptr);
      EXPECT_FALSE(fs::is_symlink(folder() / "launcher.lock"));
      EXPECT_EQ(fs::hard_link_count(folder() / "launcher.lock"), 1u);
      EXPECT_EQ(fs::hard_link_count(target), 1u);
      EXPECT_EQ(testing::read_whole_file(target), "keep");
    }
    fs::remove(folder() / "launcher.lock");
  }
}

TEST_F(InstanceChannelTest, AFolderFoundOpenIsClosedFirst) {
  fs::create_directory(folder());
  fs::permissions(folder(), fs::perms::all);
  temp.write("qova-velto/mine", "ours");
  if (::geteuid() == 0) {
    temp.write("qova-velto/planted", "theirs");
    ASSERT_EQ(::lchown((folder() / "planted").c_str(), 65534, 65534), 0);
  }
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(folder() / "mine"));
  EXPECT_FALSE(fs::exists(folder() / "planted")) << "another user's entry is removed";
}

TEST_F(InstanceChannelTest, SendersThatNeverFinishAreDroppedAndHoldUpNobody) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  // More trickling senders than are read at once, each with a byte of a message it never ends.
  std::vector<OwnFd> slow;
  for (int i = 0; i < 20; ++i) {
    slow.push_back(connect_to(folder() / "launcher.sock"));
    ASSERT_EQ(::send(slow.back().get(), "{", 1, MSG_NOSIGNAL), 1);
  }
  const auto claim = platform::claim_instance_channel(R"({"open":[]})", milliseconds(2000));
  const auto* handed = std::get_if<platform::LaunchHandedOver>(&claim);
  ASSERT_NE(handed, nullptr) << "a real start is answered while they wait";
  EXPECT_EQ(handed->reply, "accepted 1");
  EXPECT_EQ(received.load(), 1) << "an unfinished message never reaches the receiver";
  // The four that came first made room for the rest; every one goes at its deadline.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(closed_by_peer(slow[i].get(), milliseconds(0))) << i;
  for (const auto& sender : slow) EXPECT_TRUE(closed_by_peer(sender.get(), milliseconds(10'000)));
  EXPECT_EQ(received.load(), 1);
  const auto dropped = std::ranges::count_if(
      log.lines, [](const std::string& l) { return l.find("hand-over dropped: ") != l.npos; });
  EXPECT_GE(dropped, 1);
  EXPECT_LE(dropped, 3) << "at most one line a second";
}

TEST_F(InstanceChannelTest, AHolderThatNeverAcceptsKeepsAStartNoLongerThanItsDeadline) {
  fs::create_directory(folder());
  fs::permissions(folder(), fs::perms::owner_all);
  OwnFd lock(::open((folder() / "launcher.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
  OwnFd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const auto address = address_of(folder() / "launcher.sock");
  ASSERT_EQ(::bind(server.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(server.get(), 0), 0);
  // Its queue full: a blocking connect would wait for ever.
  std::vector<OwnFd> queued;
  while (true) {
    OwnFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      break;
    queued.push_back(std::move(client));
  }
  const auto start = std::chrono::steady_clock::now();
  const auto claim = platform::claim_instance_channel("{}", milliseconds(300));
  const auto took = std::chrono::steady_clock::now() - start;
  const auto* none = std::get_if<platform::NoChannel>(&claim);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->reason, "the running launcher did not answer within 300 ms");
  EXPECT_GE(took, milliseconds(300));
  EXPECT_LT(took, milliseconds(30'000)) << "it ended at all";
}

}  // namespace
}  // namespace velto

#endif
