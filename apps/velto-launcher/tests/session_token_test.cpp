/*
 * Follows a session token from raw file bytes to the value a launch uses. Decoding and checking
 * are tested as plain functions on tables of text, while the fixture tests work on real files
 * below a temporary data folder and compare the returned token, the log lines and the files left
 * behind. resolve_session_token prefers a valid launch token and stores it with the API base in
 * force; otherwise it turns to the stored token, which a launch link gets only for the API base it
 * was stored with. Table cases delete the data folder first, so none depends on the one before.
 */
#include "main/session_token.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_os.hpp"
#include "fakes/log_capture.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::FakeOs;
using testing::LogCapture;
using testing::read_whole_file;
using testing::TempDir;

// preferred_separator is a wide character on Windows, hence the cast before it can go into a
// narrow string.
const std::string kSep(1, static_cast<char>(fs::path::preferred_separator));

// Builds a full log line as LogCapture holds it, with prefix and line break.
std::string line(std::string_view message) {
  return "[QOVA Velto] " + std::string(message) + "\n";
}

// UTF-16 bytes with a byte-order mark, from ASCII-only text plus raw code units.
std::string utf16_bytes(std::u16string_view units, bool little_endian) {
  std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  // Units are written without looking at pairs, so a lone surrogate can be put into the bytes on
  // purpose.
  for (const char16_t unit : units) {
    // "Q" is 0x0051, so it is written as 51 00 in little-endian order and 00 51 in big-endian
    // order.
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes.push_back(little_endian ? low : high);
    bytes.push_back(little_endian ? high : low);
  }
  return bytes;
}

TEST(CheckSessionToken, AcceptsOnlyTheCheckedForm) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {"prefix and five ASCII", "QV-abcde", "QV-abcde"},
      {"prefix and four ASCII", "QV-abcd", std::nullopt},
      {"two-byte character counts twice", "QV-\u00e9abc", "QV-\u00e9abc"},
      {"two-byte character and two ASCII", "QV-\u00e9ab", std::nullopt},
      {"lower-case prefix", "qv-abcde", std::nullopt},
      {"prefix not at the start", "xQV-abcde", std::nullopt},
      {"empty", "", std::nullopt},
      {"only blanks and marks", " \uFEFF\t ", std::nullopt},
      {"blanks around", " \t QV-abcde\r\n", "QV-abcde"},
      {"leading U+FEFF", "\uFEFFQV-abcde", "QV-abcde"},
      {"U+FEFF then blanks", "\uFEFF\uFEFF  QV-abcde", "QV-abcde"},
      {"blanks, U+FEFF, blanks", "\u3000\uFEFF\u00a0QV-abcde\u2029", "QV-abcde"},
      {"U+FEFF inside stays", "QV-ab\uFEFFcd", "QV-ab\uFEFFcd"},
      {"U+FEFF at the end stays", "QV-abcde\uFEFF", "QV-abcde\uFEFF"},
      {"blanks do not count towards the length", "  QV-abcd  ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_session_token(c.text), c.expected) << c.name;
  }
}

TEST(DecodeTokenFile, ReadsAllFourEncodings) {
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string expected;
  };
  // A UTF-8 mark survives decoding as U+FEFF and is left for check_session_token to strip, while a
  // UTF-16 mark only selects the byte order and is consumed. Broken input never fails: each bad
  // part becomes U+FFFD. In "\xC3(" the "(" is kept, because only the lead byte is bad. A single
  // 0xFF is too short to be a UTF-16 mark, so it is read as UTF-8.
  const Case cases[] = {
      {"UTF-8", "QV-abcde", "QV-abcde"},
      {"UTF-8 with mark and CR LF", "\xEF\xBB\xBFQV-abcde\r\n", "\uFEFFQV-abcde\r\n"},
      {"invalid UTF-8", "QV-\xFF\xC3(x", "QV-\uFFFD\uFFFD(x"},
      {"UTF-16 LE", utf16_bytes(u"QV-abcde\r\n", true), "QV-abcde\r\n"},
      {"UTF-16 BE", utf16_bytes(u"QV-abcde\r\n", false), "QV-abcde\r\n"},
      {"UTF-16 LE, lone last byte ignored", utf16_bytes(u"QV-\u00e9", true) + "Q", "QV-\u00e9"},
      {"UTF-16 BE surrogate pair", utf16_bytes(u"\U0001F600", false), "\U0001F600"},
      {"UTF-16 LE unpaired surrogate", utf16_bytes(u"a\xD800z", true), "a\uFFFDz"},
      {"UTF-16 mark only", "\xFF\xFE", ""},
      {"one byte is UTF-8", "\xFF", "\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_token_file(c.bytes), c.expected) << c.name;
  }
}

// The session folder lives in a real temporary folder.
class SessionTokenTest : public ::testing::Test {
 protected:
  TempDir temp;
  FakeOs os;
  LogCapture log;
  // The expected location, built by hand so that the tests do not rely on the function they check.
  std::string token_path;

  void SetUp() override {
    // Only named here and not created, so a test can tell whether the code under test made the
    // folder.
    os.data_folder = (temp.path() / "data").string();
    token_path = os.data_folder + kSep + "qova-velto" + kSep + "session.token";
  }
  void write_token_file(std::string_view bytes) {
    temp.write(fs::path("data") / "qova-velto" / "session.token", bytes);
  }
};

TEST_F(SessionTokenTest, PathIsBuiltFromTheDataFolder) {
  EXPECT_EQ(session_token_path(os), token_path);
  // A relative data folder is joined as it stands, without being made absolute or shortened.
  os.data_folder = ".";
  EXPECT_EQ(session_token_path(os), "." + kSep + "qova-velto" + kSep + "session.token");
}

TEST_F(SessionTokenTest, LoadsWhatTheFileHolds) {
  struct Case {
    std::string_view name;
    std::optional<std::string> file;
    std::optional<std::string> expected;
    std::vector<std::string> lines;
  };
  const std::string loaded = "Session token loaded from ";
  // A missing file is normal and stays silent. A file that is there but holds no valid token, even
  // an empty one, is reported with its path. Marks, encodings and line ends do not matter: both
  // UTF-16 orders and marked UTF-8 yield the same token.
  const Case cases[] = {
      {"no file", std::nullopt, std::nullopt, {}},
      {"UTF-8 with mark and CR LF",
       "\xEF\xBB\xBFQV-abcde\r\n",
       "QV-abcde",
       {line(loaded + token_path)}},
      {"UTF-16 LE", utf16_bytes(u"QV-abcde\r\n", true), "QV-abcde", {line(loaded + token_path)}},
      {"UTF-16 BE", utf16_bytes(u"QV-abcde", false), "QV-abcde", {line(loaded + token_path)}},
      {"not a token",
       "qv-abcde",
       std::nullopt,
       {line("Ignoring " + token_path + ": not a QV- session token")}},
      {"empty file",
       "",
       std::nullopt,
       {line("Ignoring " + token_path + ": not a QV- session token")}},
  };
  for (const auto& c : cases) {
    fs::remove_all(temp.path() / "data");
    if (c.file) write_token_file(*c.file);
    log.lines.clear();
    // Returns the cleaned token, not the file's text: "QV-abcde" comes back without the CR LF.
    EXPECT_EQ(load_stored_token(os), c.expected) << c.name;
    EXPECT_EQ(log.lines, c.lines) << c.name;
    if (!c.file) {
      EXPECT_FALSE(fs::exists(temp.path() / "data")) << "loading creates no folder";
    }
  }
}

TEST_F(SessionTokenTest, LaunchTokenIsCheckedStoredAndUsed) {
  struct Case {
    std::string_view name;
    std::optional<std::string> file;
    std::optional<std::string> launch;
    std::optional<std::string> expected;
    std::string file_after;  // "" when no file should exist
    // Whether the token file was replaced. Its content alone could not show this when the same
    // bytes are written again.
    bool rewritten;
    std::vector<std::string> lines;
  };
  const std::string stored = "Launch token stored for direct launch: " + token_path;
  const std::string fallback = "launch token failed validation - falling back to stored file";
  const std::string loaded = "Session token loaded from " + token_path;
  // The stored text is decoded and trimmed of blanks before it is compared with the launch token,
  // so an equal token in another encoding or with a line end leaves the file untouched and logs
  // nothing. A UTF-8 mark stays in the decoded text, so that file counts as different and is
  // rewritten without it. A launch token that fails the check, even an empty one, logs the
  // fallback and leaves the file alone.
  const Case cases[] = {
      {"nothing anywhere", std::nullopt, std::nullopt, std::nullopt, "", false, {}},
      {"no launch token loads the file",
       "QV-stored",
       std::nullopt,
       "QV-stored",
       "QV-stored",
       false,
       {line(loaded)}},
      {"good launch token is stored",
       std::nullopt,
       "QV-launch",
       "QV-launch",
       "QV-launch",
       true,
       {line(stored)}},
      {"the cleaned token is stored",
       std::nullopt,
       "\uFEFF QV-launch \n",
       "QV-launch",
       "QV-launch",
       true,
       {line(stored)}},
      {"a different stored token is replaced",
       "QV-stored",
       "QV-launch",
       "QV-launch",
       "QV-launch",
       true,
       {line(stored)}},
      {"equal after trimming: untouched",
       "  QV-launch\r\n",
       "QV-launch",
       "QV-launch",
       "  QV-launch\r\n",
       false,
       {}},
      {"equal in UTF-16: untouched",
       utf16_bytes(u"QV-launch", true),
       "QV-launch",
       "QV-launch",
       utf16_bytes(u"QV-launch", true),
       false,
       {}},
      {"a UTF-8 mark is not trimmed when comparing",
       "\xEF\xBB\xBFQV-launch",
       "QV-launch",
       "QV-launch",
       "QV-launch",
       true,
       {line(stored)}},
      {"empty launch token falls back",
       "QV-stored",
       "",
       "QV-stored",
       "QV-stored",
       false,
       {line(fallback), line(loaded)}},
      {"lower-case launch token falls back, no file",
       std::nullopt,
       "qv-launch",
       std::nullopt,
       "",
       false,
       {line(fallback)}},
  };
  for (const auto& c : cases) {
    fs::remove_all(temp.path() / "data");
    if (c.file) write_token_file(*c.file);
    log.lines.clear();
    os.replaced.clear();
    // from_link is left at its default, which acts like a direct start: the stored token is used
    // although no API base is stored beside it.
    EXPECT_EQ(resolve_session_token(os, c.launch, {.text = "http://127.0.0.1:4000"}), c.expected)
        << c.name;
    EXPECT_EQ(log.lines, c.lines) << c.name;
    // Only the token file is counted, because resolving may also write the API base next to it.
    EXPECT_EQ(std::ranges::count(os.replaced, token_path), c.rewritten ? 1 : 0) << c.name;
    // An empty file_after stands for no file at all, so this table cannot describe an empty token
    // file.
    if (c.file_after.empty()) {
      EXPECT_FALSE(fs::exists(token_path)) << c.name;
    } else {
      EXPECT_EQ(read_whole_file(token_path), c.file_after) << c.name;
    }
  }
}

TEST_F(SessionTokenTest, StoringFailuresStillUseTheLaunchToken) {
  struct Case {
    std::string_view name;
    std::string blocker;  // a file whose place storing needs
    std::string expected_line_start;
  };
  // A plain file named "data" sits where the folder must be created. In the second case the path
  // ends in "session.token/x", which turns the token's own name into a folder that is not empty
  // and cannot be replaced by a file.
  const Case cases[] = {
      {"session folder cannot be made", "data", "[QOVA Velto] could not create session dir: "},
      {"token file cannot be written", "data/qova-velto/session.token/x",
       "[QOVA Velto] could not store launch token: "},
  };
  for (const auto& c : cases) {
    // The first case leaves "data" as a file; remove_all deletes that as readily as a folder.
    fs::remove_all(temp.path() / "data");
    temp.write(c.blocker, "blocker");
    log.lines.clear();
    // Storing only serves later launches, so a failure must not cost the current launch its token.
    EXPECT_EQ(resolve_session_token(os, "QV-launch", {.text = "http://a.example"}), "QV-launch")
        << c.name;
    // One line means that storing stops at the first failure and does not report a second one.
    ASSERT_EQ(log.lines.size(), 1u) << c.name;
    EXPECT_TRUE(log.lines[0].starts_with(c.expected_line_start)) << log.lines[0];
    EXPECT_TRUE(log.lines[0].ends_with(")\n")) << log.lines[0];
    // The system's wording differs between platforms, so only the start, the error number's label
    // and the closing bracket are compared.
    EXPECT_NE(log.lines[0].find("(os error "), std::string::npos) << log.lines[0];
  }
}

// A stored token goes to an API base a launch link names only when it arrived with that one.
TEST_F(SessionTokenTest, StoredTokenIsBoundToItsApiBase) {
  struct Case {
    std::string_view name;
    std::optional<std::string> token_file;
    std::optional<std::string> api_file;
    std::optional<std::string> launch;
    ApiBaseInForce api;
    std::optional<std::string> expected;
    std::vector<std::string> lines;
    std::optional<std::string> token_after;
    std::optional<std::string> api_after;
  };
  // The API base a token belongs to is kept in a file of its own beside the token.
  const std::string api_path = os.data_folder + kSep + "qova-velto" + kSep + "session.api";
  const std::string loaded = line("Session token loaded from " + token_path);
  const std::string kept_out = line("stored token not used: launch link names another API base");
  const std::string fallback = line("launch token failed validation - falling back to stored file");
  const std::string stored = line("Launch token stored for direct launch: " + token_path);
  // The three API bases differ in text and in from_link. The flag decides whether the stored API
  // base is compared at all.
  const ApiBaseInForce good_link{.text = "https://good.example", .from_link = true};
  const ApiBaseInForce evil_link{.text = "https://attacker.example", .from_link = true};
  const ApiBaseInForce direct_other{.text = "http://127.0.0.1:4000", .from_link = false};
  const Case cases[] = {
      {"a link naming another API base gets no token",
       "QV-stored",
       "https://good.example",
       std::nullopt,
       evil_link,
       std::nullopt,
       {kept_out},
       "QV-stored",
       "https://good.example"},
      {"a link naming the stored API base gets it",
       "QV-stored",
       "https://good.example",
       std::nullopt,
       good_link,
       "QV-stored",
       {loaded},
       "QV-stored",
       "https://good.example"},
      {"a direct start keeps today's behaviour",
       "QV-stored",
       "https://good.example",
       std::nullopt,
       direct_other,
       "QV-stored",
       {loaded},
       "QV-stored",
       "https://good.example"},
      {"an older copy (no binding) is not handed to a link",
       "QV-stored",
       std::nullopt,
       std::nullopt,
       good_link,
       std::nullopt,
       {kept_out},
       "QV-stored",
       std::nullopt},
      {"an older copy still serves a direct start",
       "QV-stored",
       std::nullopt,
       std::nullopt,
       direct_other,
       "QV-stored",
       {loaded},
       "QV-stored",
       std::nullopt},
      {"a failing link token falls back under the same rule",
       "QV-stored",
       "https://good.example",
       "bad",
       evil_link,
       std::nullopt,
       {fallback, kept_out},
       "QV-stored",
       "https://good.example"},
      {"a link's own token is stored with its API base",
       "QV-stored",
       "https://good.example",
       "QV-launch",
       evil_link,
       "QV-launch",
       {stored},
       "QV-launch",
       "https://attacker.example"},
      {"the same token with another API base only moves the binding",
       "QV-launch",
       "https://good.example",
       "QV-launch",
       evil_link,
       "QV-launch",
       {},
       "QV-launch",
       "https://attacker.example"},
      {"a direct token is bound to the API base in force",
       std::nullopt,
       std::nullopt,
       "QV-launch",
       direct_other,
       "QV-launch",
       {stored},
       "QV-launch",
       "http://127.0.0.1:4000"},
      {"an API base that only starts like the stored one is another",
       "QV-stored",
       "https://good.example",
       std::nullopt,
       ApiBaseInForce{.text = "https://good.example.evil", .from_link = true},
       std::nullopt,
       {kept_out},
       "QV-stored",
       "https://good.example"},
  };
  for (const auto& c : cases) {
    fs::remove_all(temp.path() / "data");
    if (c.token_file) write_token_file(*c.token_file);
    // Written only when the case has one, since a missing session.api is a state of its own.
    if (c.api_file) temp.write(fs::path("data") / "qova-velto" / "session.api", *c.api_file);
    log.lines.clear();
    EXPECT_EQ(resolve_session_token(os, c.launch, c.api), c.expected) << c.name;
    EXPECT_EQ(log.lines, c.lines) << c.name;
    // Returns no value for a missing file, so that it is not confused with an empty one.
    const auto content = [](const std::string& path) -> std::optional<std::string> {
      if (!fs::exists(path)) return std::nullopt;
      return read_whole_file(path);
    };
    // Both files are compared after each case, because a token left beside the wrong API base
    // would be handed to the wrong link on a later launch.
    EXPECT_EQ(content(token_path), c.token_after) << c.name;
    EXPECT_EQ(content(api_path), c.api_after) << c.name;
  }
}

}  // namespace
}  // namespace velto
