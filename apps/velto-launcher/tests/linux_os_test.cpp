// The Linux operating-system services and standard-error writer, against the real system.
#if defined(__linux__)

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "fakes/fake_os.hpp"
#include "fakes/log_capture.hpp"
#include "main/session_token.hpp"
#include "platform/os.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::TempDir;

// Sets (or with nullopt unsets) environment variables and restores them afterwards.
class ScopedEnvironment {
 public:
  void set(const std::string& name, std::optional<std::string> value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class LinuxOsTest : public ::testing::Test {
 protected:
  TempDir temp;
  std::unique_ptr<platform::OsServices> os = platform::make_os_services(0, nullptr);
  ScopedEnvironment env;
  mode_t saved_umask = ::umask(022);
  ~LinuxOsTest() override { ::umask(saved_umask); }
};

TEST_F(LinuxOsTest, ArgumentsKeepEveryEntryAndReplaceBadBytes) {
  char program[] = "velto-launcher", a[] = "--api", b[] = "x\xFFy", c[] = "qova-velto://x?a=1";
  char* argv[] = {program, a, b, c, nullptr};
  const auto services = platform::make_os_services(4, argv);
  EXPECT_EQ(services->arguments(),
            (std::vector<std::string>{"--api", "x\uFFFDy", "qova-velto://x?a=1"}));
  EXPECT_TRUE(os->arguments().empty());
}

// What /proc/PID/cmdline shows is the argument strings' own memory.
TEST_F(LinuxOsTest, BlankedArgumentsKeepTheirLengthAndTheirText) {
  char program[] = "velto-launcher", flag[] = "--token=QV-secret1",
       link[] = "qova-velto://x?token=QV%2Dsecret&api=http://a",
       bad_after[] = "qova-velto://x?token=QV-abc&x=\xFF", bad_before[] = "\xFF&token=QV-abcdef";
  char* argv[] = {program, flag, link, bad_after, bad_before, nullptr};
  const auto services = platform::make_os_services(5, argv);
  const auto before = services->arguments();
  const platform::ArgumentSecret secrets[] = {
      {0, 8, 10},
      {1, 21, 11},
      // Not UTF-8: the text's offsets hold only up to the first bad byte, so everything from
      // the secret, or from that byte when it comes first, is blanked.
      {2, 21, 6},
      {3, 10, 9},
      {9, 0, 1},  // no such argument: nothing happens
  };
  services->blank_arguments(secrets);
  EXPECT_EQ(std::string(flag), "--token=**********");
  EXPECT_EQ(std::string(link), "qova-velto://x?token=***********&api=http://a");
  EXPECT_EQ(std::string(bad_after), "qova-velto://x?token=**********");
  EXPECT_EQ(std::string(bad_before), std::string(17, '*'));
  EXPECT_EQ(std::string(program), "velto-launcher");
  EXPECT_EQ(services->arguments(), before) << "what was read stays as it was";
}

TEST_F(LinuxOsTest, ExecutablePathIsTheRunningProgram) {
  EXPECT_EQ(os->executable_path(), fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(os->path_separator(), '/');
}

TEST_F(LinuxOsTest, EnvironmentValuesMustBeUnicode) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},           {"", ""},
      {" http://a.test ", " http://a.test "}, {"\u00e9t\u00e9", "\u00e9t\u00e9"},
      {"http://\xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    env.set("VELTO_TEST_VARIABLE", c.value);
    EXPECT_EQ(os->environment_variable("VELTO_TEST_VARIABLE"), c.expected);
  }
}

TEST_F(LinuxOsTest, LocalDataFolderFollowsXdg) {
  struct Case {
    std::optional<std::string> data_home;
    std::optional<std::string> home;
    std::string expected;
  };
  const Case cases[] = {
      // clang-format off
      {"/xdg/data", "/home/u", "/xdg/data"},
      {std::nullopt, "/home/u", "/home/u/.local/share"},
      {"", "/home/u", "/home/u/.local/share"},
      {"relative/data", "/home/u", "/home/u/.local/share"},
      {"/not-utf8-\xFF", "/home/u", "/home/u/.local/share"},
      {std::nullopt, "/home/\xFF", "."},
      {std::nullopt, std::nullopt, "."},
      {"", "", "."},
      // clang-format on
  };
  for (const auto& c : cases) {
    env.set("XDG_DATA_HOME", c.data_home);
    env.set("HOME", c.home);
    EXPECT_EQ(os->local_data_folder(), c.expected)
        << c.data_home.value_or("(unset)") << " / " << c.home.value_or("(unset)");
  }
}

TEST_F(LinuxOsTest, PathsExistAndCanonicalise) {
  temp.write("a/b/file", "x");
  const std::string dotted = (temp.path() / "a" / "b" / ".." / "b").string();
  EXPECT_TRUE(os->path_exists(dotted + "/file"));
  EXPECT_TRUE(os->path_exists(dotted));
  EXPECT_FALSE(os->path_exists(dotted + "/missing"));
  EXPECT_EQ(os->canonical_path(dotted), fs::canonical(temp.path() / "a" / "b").string());
  EXPECT_EQ(os->canonical_path(dotted + "/missing"), std::nullopt);
}

TEST_F(LinuxOsTest, ReadFileReadsOnlyRegularFiles) {
  const std::string content("QV-\0\xFF\r\n", 7);
  temp.write("token", content);
  fs::create_directory(temp.path() / "folder");
  ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);

  EXPECT_EQ(os->read_file((temp.path() / "token").string()), content);
  EXPECT_EQ(os->read_file((temp.path() / "empty").string()),
            std::unexpected(std::string("No such file or directory (os error 2)")));
  EXPECT_EQ(os->read_file((temp.path() / "folder").string()),
            std::unexpected(std::string("Is a directory (os error 21)")));
  EXPECT_FALSE(os->read_file((temp.path() / "fifo").string())) << "and it did not hang";
}

TEST_F(LinuxOsTest, CreateDirectoriesMakesPrivateFolders) {
  ::chmod(temp.path().c_str(), 0755);
  const fs::path deep = temp.path() / "x" / "y" / "qova-velto";
  ASSERT_TRUE(os->create_directories(deep.string()));
  EXPECT_EQ(mode_of(temp.path() / "x"), 0700u);
  EXPECT_EQ(mode_of(temp.path() / "x" / "y"), 0700u);
  EXPECT_EQ(mode_of(deep), 0700u);
  EXPECT_EQ(mode_of(temp.path()), 0755u) << "an existing folder is left as it is";
  EXPECT_TRUE(os->create_directories(deep.string() + "/")) << "existing folders are fine";

  temp.write("plain", "x");
  EXPECT_EQ(os->create_directories((temp.path() / "plain" / "sub").string()),
            std::unexpected(std::string("Not a directory (os error 20)")));
}

TEST_F(LinuxOsTest, ReplaceFileSwapsInACompletePrivateFile) {
  const fs::path target = temp.path() / "session.token";
  ASSERT_TRUE(os->replace_file(target.string(), "QV-first"));
  EXPECT_EQ(read_whole_file(target), "QV-first");
  EXPECT_EQ(mode_of(target), 0600u);

  ::chmod(target.c_str(), 0644);
  const int reader = ::open(target.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(os->replace_file(target.string(), "QV-second"));
  EXPECT_EQ(read_whole_file(target), "QV-second");
  EXPECT_EQ(mode_of(target), 0600u);
  char seen[16] = {};
  EXPECT_EQ(::read(reader, seen, sizeof seen), 8);
  EXPECT_EQ(std::string(seen), "QV-first") << "the old file was replaced, not rewritten";
  ::close(reader);
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"session.token"});
}

// A start that finds its files as it would write them leaves them alone: no new file, no flush
// to the disk. Anything else about the file (content, length, mode, a second name) still gets it
// replaced.
TEST_F(LinuxOsTest, ReplaceFileLeavesAnIdenticalFileAsItIs) {
  const fs::path target = temp.path() / "session.token";
  const auto inode = [&] {
    struct stat info {};
    return ::lstat(target.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  ASSERT_TRUE(os->replace_file(target.string(), "QV-same"));
  const auto first = inode();
  ASSERT_TRUE(os->replace_file(target.string(), "QV-same"));
  EXPECT_EQ(inode(), first) << "an identical file was replaced";

  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"other content of the same length", [&] { temp.write("session.token", "QV-sAme"); }},
      {"a longer file", [&] { temp.write("session.token", "QV-same-and-more"); }},
      {"a shorter file", [&] { temp.write("session.token", "QV-sam"); }},
      {"another mode", [&] { ::chmod(target.c_str(), 0644); }},
      {"a second name", [&] { fs::create_hard_link(target, temp.path() / "other-name"); }},
  };
  for (const Case& c : cases) {
    fs::remove(temp.path() / "other-name");
    ASSERT_TRUE(os->replace_file(target.string(), "QV-same")) << c.what;
    ::chmod(target.c_str(), 0600);
    c.change();
    const auto before = inode();
    ASSERT_TRUE(os->replace_file(target.string(), "QV-same")) << c.what;
    EXPECT_NE(inode(), before) << c.what;
    EXPECT_EQ(read_whole_file(target), "QV-same") << c.what;
    EXPECT_EQ(mode_of(target), 0600u) << c.what;
  }
}

// A write that fails midway (here: the file-size limit, as a full disk would) leaves the old
// file whole and no temporary file behind.
TEST_F(LinuxOsTest, FailedReplaceKeepsTheOldFile) {
  const fs::path target = temp.path() / "session.token";
  temp.write("session.token", "QV-old-token");

  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit tiny = saved;
  tiny.rlim_cur = 4;
  ::setrlimit(RLIMIT_FSIZE, &tiny);
  const auto result = os->replace_file(target.string(), "QV-new-token-longer");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(result, std::unexpected(std::string("File too large (os error 27)")));
  EXPECT_EQ(read_whole_file(target), "QV-old-token");
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"session.token"});

  fs::remove(target);
  fs::create_directories(target / "occupied");
  const auto onto_folder = os->replace_file(target.string(), "QV-x");
  ASSERT_FALSE(onto_folder);
  EXPECT_TRUE(onto_folder.error().ends_with("(os error 21)")) << onto_folder.error();
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"session.token"});
}

TEST_F(LinuxOsTest, LaunchTokenIsStoredPrivately) {
  env.set("XDG_DATA_HOME", (temp.path() / "data").string());
  testing::LogCapture log;
  EXPECT_EQ(resolve_session_token(*os, " \uFEFFQV-launch\n", {.text = "http://127.0.0.1:4000"}),
            "QV-launch");
  const fs::path folder = temp.path() / "data" / "qova-velto";
  EXPECT_EQ(read_whole_file(folder / "session.token"), "QV-launch");
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "session.token"), 0600u);
  EXPECT_EQ(read_whole_file(folder / "session.api"), "http://127.0.0.1:4000");
  EXPECT_EQ(mode_of(folder / "session.api"), 0600u);
  EXPECT_EQ(log.lines, std::vector<std::string>{"[QOVA Velto] Launch token stored for direct "
                                                "launch: " +
                                                (folder / "session.token").string() + "\n"});
  EXPECT_EQ(load_stored_token(*os), "QV-launch");
}

// The session folder and token file are trusted only as far as the user alone controls them.
TEST_F(LinuxOsTest, SessionFolderAndTokenFileAreCheckedBeforeUse) {
  env.set("XDG_DATA_HOME", (temp.path() / "data").string());
  const fs::path folder = temp.path() / "data" / "qova-velto";
  const std::string token_path = (folder / "session.token").string();
  const ApiBaseInForce direct{.text = "http://127.0.0.1:4000"};
  const auto fresh = [&](std::string_view token) {
    fs::remove_all(temp.path() / "data");
    fs::create_directories(folder);
    temp.write(fs::path("data") / "qova-velto" / "session.token", token);
  };
  const auto line = [](const std::string& message) { return "[QOVA Velto] " + message + "\n"; };
  testing::LogCapture log;

  // A folder of our own that others may write is made private, then used.
  fresh("QV-stored");
  fs::permissions(folder, fs::perms::all);
  EXPECT_EQ(load_stored_token(*os), "QV-stored");
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(log.lines, (std::vector<std::string>{line("session dir " + folder.string() +
                                                      " was open to others: made private"),
                                                 line("Session token loaded from " + token_path)}));

  // A read-only token file is not replaced: the system's own refusal, the old token kept.
  fresh("QV-stored");
  fs::permissions(folder / "session.token", fs::perms::owner_read);
  log.lines.clear();
  EXPECT_EQ(resolve_session_token(*os, "QV-launch", direct), "QV-launch");
  EXPECT_EQ(log.lines, std::vector<std::string>{
                           line("could not store launch token: Permission denied (os error 13)")});
  EXPECT_EQ(read_whole_file(folder / "session.token"), "QV-stored");

  // A symbolic link is neither followed on load nor replaced on store.
  fresh("QV-planted");
  fs::rename(folder / "session.token", temp.path() / "planted");
  fs::create_symlink(temp.path() / "planted", folder / "session.token");
  log.lines.clear();
  EXPECT_EQ(load_stored_token(*os), std::nullopt);
  EXPECT_EQ(resolve_session_token(*os, "QV-launch", direct), "QV-launch");
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                line("Ignoring " + token_path + ": a symbolic link is not followed"),
                line("could not store launch token: " + token_path + " is a symbolic link")}));
  EXPECT_TRUE(fs::is_symlink(folder / "session.token"));
  EXPECT_EQ(read_whole_file(temp.path() / "planted"), "QV-planted");

  // A folder someone else owns is neither read nor written.
  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another owner needs root";
  fresh("QV-planted");
  ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
  log.lines.clear();
  EXPECT_EQ(resolve_session_token(*os, std::nullopt, direct), std::nullopt);
  EXPECT_EQ(resolve_session_token(*os, "QV-launch", direct), "QV-launch");
  const std::string refused =
      line("session dir refused: " + folder.string() + ": owned by another user (uid 4242)");
  EXPECT_EQ(log.lines, (std::vector<std::string>{refused, refused}));
  EXPECT_EQ(read_whole_file(folder / "session.token"), "QV-planted");
  EXPECT_FALSE(fs::exists(folder / "session.api"));
}

TEST_F(LinuxOsTest, RegistrationNamesTheXdgStore) {
  env.set("XDG_DATA_HOME", (temp.path() / "data").string());
  env.set("XDG_CONFIG_HOME", (temp.path() / "config").string());
  EXPECT_EQ(os->register_launch_protocol("/opt/velto/velto-launcher"), std::string("XDG"));
}

// Points fd 2 somewhere else for the duration of a test.
class StandardErrorRedirect {
 public:
  explicit StandardErrorRedirect(int fd) : saved_(::dup(STDERR_FILENO)) {
    if (fd >= 0) {
      ::dup2(fd, STDERR_FILENO);
    } else {
      ::close(STDERR_FILENO);
    }
  }
  ~StandardErrorRedirect() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(LinuxStandardError, WritesWholeLinesAndDropsThemWhenThereIsNoStream) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    StandardErrorRedirect redirect(fds[1]);
    write_standard_error("[QOVA Velto] one\n");
    write_standard_error("[QOVA Velto] two\n");
  }
  ::close(fds[1]);
  char buffer[64] = {};
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(::read(fds[0], buffer, sizeof buffer))),
            "[QOVA Velto] one\n[QOVA Velto] two\n");
  ::close(fds[0]);

  // Nobody reads the pipe any more: the line is dropped and SIGPIPE does not end the process.
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  {
    StandardErrorRedirect redirect(fds[1]);
    write_standard_error("[QOVA Velto] into a closed pipe\n");
  }
  ::close(fds[1]);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);

  {
    StandardErrorRedirect redirect(-1);  // no fd 2 at all: dropped silently
    write_standard_error("[QOVA Velto] nowhere\n");
  }
}

}  // namespace
}  // namespace velto

#endif  // defined(__linux__)
