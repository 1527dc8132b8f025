/*
 * Runs the launcher's start-up steps against a fake operating system and checks the resulting
 * configuration and the exact log. `register_protocol` is tested alone for its outcomes;
 * `prepare_launch` is then run over a temporary directory tree with a program file, an optional
 * web root and a data folder. The order is part of what is checked: registration, web root,
 * arguments, launch token, API base. A failed registration lets start-up go on, while a missing
 * web root ends it before the arguments are read.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_os.hpp"
#include "fakes/log_capture.hpp"
#include "main/prepare_launch.hpp"
#include "main/protocol_registration.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

// `preferred_separator` is a wide character on Windows, so it is narrowed to fit the narrow
// strings compared here.
const std::string kSep(1, static_cast<char>(fs::path::preferred_separator));

// Adds the prefix and the line feed that a captured log line carries.
std::string line(std::string_view message) {
  return "[QOVA Velto] " + std::string(message) + "\n";
}

TEST(RegisterProtocol, LogsOneLineForEachOutcome) {
  struct Case {
    std::string_view name;
    std::expected<std::string, std::string> exe;
    std::expected<std::string, std::string> registration;
    std::vector<std::string> registered;
    // Shares its name with the function `line`, but hides it only inside `Case`; the table below
    // still calls the function.
    std::string line;
  };
  // `registered` lists the paths handed to the system. It is empty without an executable path,
  // because the step is skipped, yet filled in the failed case, because the attempt was made. The
  // `\\?\` prefix must be gone both from the path handed over and from the log.
  const Case cases[] = {
      {"no executable path",
       std::unexpected(std::string("Permission denied (os error 13)")),
       std::string("HKCU"),
       {},
       line("protocol registration skipped: current_exe: Permission denied (os error 13)")},
      {"registered",
       std::string("/opt/velto/velto-launcher"),
       std::string("XDG"),
       {"/opt/velto/velto-launcher"},
       line("qova-velto:// -> /opt/velto/velto-launcher (XDG, self-registered)")},
      {"extended-length prefix removed",
       std::string("\\\\?\\C:\\dir\\app.exe"),
       std::string("HKCU"),
       {"C:\\dir\\app.exe"},
       line("qova-velto:// -> C:\\dir\\app.exe (HKCU, self-registered)")},
      {"path with spaces kept as it is",
       std::string("C:\\Program Files\\app.exe"),
       std::string("HKCU"),
       {"C:\\Program Files\\app.exe"},
       line("qova-velto:// -> C:\\Program Files\\app.exe (HKCU, self-registered)")},
      {"registration failed",
       std::string("/opt/velto/velto-launcher"),
       std::unexpected(std::string(
           "RegSetValueExW('Software\\Classes\\qova-velto\\DefaultIcon', (default)) -> 5")),
       {"/opt/velto/velto-launcher"},
       line("protocol registration failed: RegSetValueExW('Software\\Classes\\qova-velto\\"
            "DefaultIcon', (default)) -> 5")},
  };
  for (const auto& c : cases) {
    // A new fake and a new capture for each case, so paths and lines do not carry over.
    testing::FakeOs os;
    os.exe = c.exe;
    os.registration = c.registration;
    testing::LogCapture log;
    register_protocol(os);
    EXPECT_EQ(os.registered, c.registered) << c.name;
    EXPECT_EQ(log.lines, std::vector<std::string>{c.line}) << c.name;
  }
}

// A whole start-up before any window, over a real temporary tree: the executable in
// <temp>/app, the data folder in <temp>/data.
class PrepareLaunchTest : public ::testing::Test {
 protected:
  testing::TempDir temp;
  testing::FakeOs os;
  testing::LogCapture log;
  std::string registered_line;
  std::string token_path;

  void SetUp() override {
    // The program file comes first, because `registered_line` below is built from its path.
    os.exe = temp.write("app/velto-launcher").string();
    // This folder holds no `web` directory of its own; `add_web_root` puts one beside the
    // executable.
    os.cwd = temp.path();
    os.data_folder = (temp.path() / "data").string();
    registered_line = line("qova-velto:// -> " + *os.exe + " (TEST, self-registered)");
    token_path = os.data_folder + kSep + "qova-velto" + kSep + "session.token";
  }
  std::string add_web_root() {
    temp.write("app/web/index.html", "<!doctype html>");
    // The path is made canonical so that it still matches when the temporary folder is reached
    // through a link. This needs an existing directory, hence the write before it.
    return fs::canonical(temp.path() / "app" / "web").string();
  }
};

// Without arguments, environment or stored token the default API base applies, and the absent
// token is not mentioned in the log.
TEST_F(PrepareLaunchTest, PlainStartWritesThreeLines) {
  const std::string web_root = add_web_root();
  const auto config = prepare_launch(os);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->web_root, web_root);
  EXPECT_EQ(config->api_base, "http://127.0.0.1:4000");
  EXPECT_EQ(config->session_token, std::nullopt);
  EXPECT_TRUE(config->open_urls.empty());
  EXPECT_EQ(log.lines, (std::vector<std::string>{registered_line, line("Web root: " + web_root),
                                                 line("API base: http://127.0.0.1:4000")}));
}

// The launch link decides the API base; the stored token follows only its own API base.
TEST_F(PrepareLaunchTest, LinksGetTheStoredTokenOnlyForItsApiBase) {
  add_web_root();
  const struct {
    std::vector<std::string> args;
    std::string api_base;
    std::optional<std::string> token;
  } cases[] = {
      {{"qova-velto://launch?api=https://attacker.example"},
       "https://attacker.example",
       std::nullopt},
      {{"qova-velto://launch?api=https://good.example//"}, "https://good.example", "QV-stored"},
      {{"--api=https://attacker.example"}, "https://attacker.example", "QV-stored"},
      {{"qova-velto://launch?api=https://attacker.example", "--api", "https://good.example"},
       "https://attacker.example",
       std::nullopt},
      {{"qova-velto://launch?api=ftp://x"}, "http://127.0.0.1:4000", "QV-stored"},
      {{"qova-velto://launch?api=https://attacker.example", "--api=https://good.example"},
       "https://attacker.example",
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Both files are written again for each case, so that it starts from the same stored pair
    // whatever the start before it did.
    temp.write(fs::path("data") / "qova-velto" / "session.token", "QV-stored");
    temp.write(fs::path("data") / "qova-velto" / "session.api", "https://good.example");
    os.args = c.args;
    log.lines.clear();
    const auto config = prepare_launch(os);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->api_base, c.api_base) << c.args.front();
    EXPECT_EQ(config->session_token, c.token) << c.args.front();
    const bool kept_out =
        std::ranges::count(log.lines, line("stored token not used: launch link names another "
                                           "API base")) == 1;
    // The notice must appear exactly once when the token is withheld and not at all when it is
    // used.
    EXPECT_EQ(kept_out, !c.token.has_value()) << c.args.front();
    // The token's value must stay out of the log in both situations.
    for (const auto& written : log.lines) {
      EXPECT_EQ(written.find("QV-stored"), std::string::npos) << written;
    }
  }
}

// Gives several steps something to report, so that the log shows their order. The link's token is
// stored although its API base is refused, and the base then comes from the environment, with its
// trailing slash removed.
TEST_F(PrepareLaunchTest, StepsRunInOrder) {
  const std::string web_root = add_web_root();
  os.registration = std::unexpected(std::string("denied"));
  os.env["VELTO_API_BASE"] = "http://env.test/";
  os.args = {"--bogus", "--open", "https://a.test", "--open=https://b.test",
             "qova-velto://launch?token=QV-launch&api=ftp://x"};
  const auto config = prepare_launch(os);
  ASSERT_TRUE(config.has_value()) << "a failed registration never stops start-up";
  EXPECT_EQ(config->web_root, web_root);
  EXPECT_EQ(config->api_base, "http://env.test");
  EXPECT_EQ(config->session_token, "QV-launch");
  EXPECT_EQ(config->open_urls, (std::vector<std::string>{"https://a.test", "https://b.test"}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           line("protocol registration failed: denied"),
                           line("Web root: " + web_root),
                           line("ignoring argument '--bogus'"),
                           line("Launch token stored for direct launch: " + token_path),
                           line("refusing non-http launch api: 'ftp://x'"),
                           line("API base: http://env.test"),
                       }));
  // The file holds the token alone, without a line ending.
  EXPECT_EQ(testing::read_whole_file(token_path), "QV-launch");
}

TEST_F(PrepareLaunchTest, StoredTokenIsUsedOnALaterDirectStart) {
  add_web_root();
  // The line ending must be trimmed, or it would become part of the token.
  temp.write("data/qova-velto/session.token", "QV-stored1\r\n");
  const auto config = prepare_launch(os);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->session_token, "QV-stored1");
  // Index 2 follows the registration and web root lines; `at` throws if the log is shorter.
  EXPECT_EQ(log.lines.at(2), line("Session token loaded from " + token_path));
}

// The arguments would log a line and store a token if they were read. The eight lines leave no
// room for the first, and the absent data folder rules out the second.
TEST_F(PrepareLaunchTest, NoWebRootStopsBeforeTheArguments) {
  os.args = {"--bogus", "qova-velto://launch?token=QV-launch"};
  EXPECT_EQ(prepare_launch(os), std::nullopt);
  // The registration line, the heading and six searched places. It must stop the test on failure,
  // as index 7 is read below.
  ASSERT_EQ(log.lines.size(), 8u);
  EXPECT_EQ(log.lines[0], registered_line);
  EXPECT_EQ(log.lines[1], line("Could not find web/ directory. Searched:"));
  // The searched places are indented and carry no prefix, so `line` is not used here.
  EXPECT_EQ(log.lines[7], "  web\n");
  EXPECT_FALSE(fs::exists(temp.path() / "data")) << "the link's token must not be stored";
}

}  // namespace
}  // namespace velto
