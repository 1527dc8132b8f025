/*
 * Checks how the launcher picks the folder it serves its web pages from: it builds six candidate
 * paths, takes the first that holds an index.html and returns its canonical path, or logs the
 * whole list and returns nothing. The path helpers are tested alone on literal strings. The other
 * tests share a fixture that lays out real files in a temporary folder, while a fake OS supplies
 * the executable path and current directory and a log capture collects the lines written. Files
 * must be in place before the search runs, because it looks at the real disk.
 */
#include "main/web_root.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/path_text.hpp"
#include "fakes/fake_os.hpp"
#include "fakes/log_capture.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

// The preferred separator is a wide character on Windows; both possible values are ASCII, so
// narrowing it loses nothing.
const std::string kSep(1, static_cast<char>(fs::path::preferred_separator));

TEST(PathText, JoinsAsWrittenAndFindsTheParent) {
  // The join adds a separator only where the base lacks one and leaves ".." unresolved, so "C:\"
  // plus "web" does not become "C:\\web" with two backslashes.
  EXPECT_EQ(join_path("C:\\app\\bin", "../web", '\\'), "C:\\app\\bin\\../web");
  EXPECT_EQ(join_path("C:\\", "web", '\\'), "C:\\web");
  EXPECT_EQ(join_path("/", "web", '/'), "/web");
  EXPECT_EQ(join_path(".", "../web", '/'), "./../web");

  struct Case {
    std::string_view path;
    char separator;
    std::string_view parent;
  };
  // A parent at the root keeps its separator, since "C:" alone would mean the current directory of
  // that drive. A path with no folder part, or the bare root, gives ".". The last row shows that a
  // forward slash also splits when the separator is a backslash.
  const Case cases[] = {
      {"/opt/app/velto-launcher", '/', "/opt/app"},
      {"/velto-launcher", '/', "/"},
      {"velto-launcher", '/', "."},
      {"/", '/', "."},
      {"C:\\app\\bin\\velto.exe", '\\', "C:\\app\\bin"},
      {"C:\\velto.exe", '\\', "C:\\"},
      {"\\\\?\\C:\\app\\velto.exe", '\\', "\\\\?\\C:\\app"},
      {"C:/app/velto.exe", '\\', "C:/app"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parent_folder(c.path, c.separator), c.parent) << c.path;
  }
}

// The executable sits in <temp>/root/app/bin and the current directory is <temp>/cwd, so the
// six candidates are six distinct folders inside the temporary folder.
class WebRootTest : public ::testing::Test {
 protected:
  testing::TempDir temp;
  testing::FakeOs os;
  testing::LogCapture log;

  void SetUp() override {
    os.exe = temp.write("root/app/bin/velto-launcher").string();
    os.cwd = temp.path() / "cwd";
    fs::create_directories(os.cwd);
  }
  // Built as plain text so that expected candidates can be compared character by character, ".."
  // segments included.
  std::string bin() const { return (temp.path() / "root" / "app" / "bin").string(); }
  // The candidates' folders relative to the temporary folder, in search order.
  static constexpr std::string_view kFolders[] = {
      "root/app/bin/web",
      "root/app/web",
      "root/crates/velto-shell/web",
      "crates/velto-shell/web",
      "cwd/crates/velto-shell/web",
      "cwd/web",
  };
};

TEST_F(WebRootTest, CandidatesAreJoinedAsWritten) {
  const auto candidates = web_root_candidates(os);
  // The first four entries hang off the executable's folder and the last two stay relative to the
  // current directory. On Windows the first separator is a backslash and the rest are forward
  // slashes, as in bin\../web.
  const std::array<std::string, 6> expected = {
      bin() + kSep + "web",
      bin() + kSep + "../web",
      bin() + kSep + "../../crates/velto-shell/web",
      bin() + kSep + "../../../crates/velto-shell/web",
      "crates/velto-shell/web",
      "web",
  };
  EXPECT_EQ(candidates, expected);

  os.exe = std::unexpected(std::string("gone"));
  EXPECT_EQ(web_root_candidates(os)[1], "." + kSep + "../web")
      << "no executable path: the base is .";
}

TEST_F(WebRootTest, FirstQualifyingCandidateWins) {
  struct Case {
    std::string_view name;
    std::vector<std::string_view> markers;      // index.html files, relative to the temp folder
    std::vector<std::string_view> marker_dirs;  // index.html folders
    std::vector<std::string_view> other_files;
    // For example, 1 means root/app/web, which the search reaches as bin/../web.
    int winner;  // index into kFolders
  };
  const Case cases[] = {
      {"beside the executable", {"root/app/bin/web/index.html"}, {}, {}, 0},
      {"installed layout", {"root/app/web/index.html"}, {}, {}, 1},
      {"build folder two below the source tree",
       {"root/crates/velto-shell/web/index.html"},
       {},
       {},
       2},
      {"build folder three below", {"crates/velto-shell/web/index.html"}, {}, {}, 3},
      {"source tree in the current directory",
       {"cwd/crates/velto-shell/web/index.html"},
       {},
       {},
       4},
      {"web in the current directory", {"cwd/web/index.html"}, {}, {}, 5},
      {"executable folder beats the current directory",
       {"cwd/web/index.html", "root/app/bin/web/index.html"},
       {},
       {},
       0},
      {"earlier current-directory candidate wins",
       {"cwd/web/index.html", "cwd/crates/velto-shell/web/index.html"},
       {},
       {},
       4},
      {"a web folder without index.html is passed over",
       {"root/app/web/index.html"},
       {},
       {"root/app/bin/web/app.js", "root/app/bin/web/index.htm"},
       1},
      {"an index.html folder qualifies", {}, {"root/crates/velto-shell/web/index.html"}, {}, 2},
  };
  for (const auto& c : cases) {
    // Leftovers would decide the next row: the index.html in root/app/bin/web from the first row
    // would beat the second row's root/app/web.
    fs::remove_all(temp.path() / "root");
    fs::remove_all(temp.path() / "crates");
    fs::remove_all(os.cwd);
    fs::create_directories(os.cwd);
    // This also recreates root/app/bin, which must exist on POSIX systems for a path such as
    // bin/../web to resolve.
    temp.write("root/app/bin/velto-launcher");
    for (const auto marker : c.markers) temp.write(marker, "<!doctype html>");
    for (const auto dir : c.marker_dirs) fs::create_directories(temp.path() / dir);
    for (const auto file : c.other_files) temp.write(file, "x");
    log.lines.clear();

    // Canonicalising needs an existing path, so this comes after the row's files are written. It
    // also keeps the comparison valid when the temporary folder is itself reached through a
    // symbolic link.
    const std::string expected = fs::canonical(temp.path() / kFolders[c.winner]).string();
    EXPECT_EQ(find_web_root(os), expected) << c.name;
    EXPECT_EQ(log.lines, std::vector<std::string>{"[QOVA Velto] Web root: " + expected + "\n"})
        << c.name;
    EXPECT_EQ(expected.find(".."), std::string::npos);
  }
}

TEST_F(WebRootTest, CandidateAsBuiltWhenNoCanonicalForm) {
  // The match is the second candidate because its path contains "..", which makes the unresolved
  // form differ from the canonical one.
  temp.write("root/app/web/index.html");
  os.canonical_available = false;
  EXPECT_EQ(find_web_root(os), bin() + kSep + "../web");
}

TEST_F(WebRootTest, RelativeCandidateIsMadeAbsolute) {
  // Without an executable path the base is ".", so the first candidate already lands in the
  // current directory and wins before the plain "web" at the end of the list.
  os.exe = std::unexpected(std::string("gone"));
  temp.write("cwd/web/index.html");
  const std::string expected = fs::canonical(os.cwd / "web").string();
  EXPECT_EQ(find_web_root(os), expected) << "./web, the first candidate, names cwd/web";
}

TEST_F(WebRootTest, NothingFoundListsAllSixCandidates) {
  temp.write("root/app/bin/web/other.html");  // some candidates exist, most do not
  EXPECT_EQ(find_web_root(os), std::nullopt);
  // The paths are listed as they were built, not resolved, in search order and indented by two
  // spaces under the heading.
  const std::vector<std::string> expected = {
      "[QOVA Velto] Could not find web/ directory. Searched:\n",
      "  " + bin() + kSep + "web\n",
      "  " + bin() + kSep + "../web\n",
      "  " + bin() + kSep + "../../crates/velto-shell/web\n",
      "  " + bin() + kSep + "../../../crates/velto-shell/web\n",
      "  crates/velto-shell/web\n",
      "  web\n",
  };
  EXPECT_EQ(log.lines, expected);
}

}  // namespace
}  // namespace velto
