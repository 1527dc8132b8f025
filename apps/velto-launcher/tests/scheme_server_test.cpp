/*
 * Checks how a scheme URI becomes a file path, a read and a response. The first suite needs no
 * files: a fake OS with a chosen separator answers each read with the path it was given. The rest
 * run on Linux against real files in a temporary folder, through a RecordingOs that notes each
 * read, while a diagnostic sink collects the log lines. Reads and lines together tell a file that
 * was looked for and not found from a path that was refused before anything was opened.
 */
#include "shell/scheme_server.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/diagnostics.hpp"
#include "fakes/recording_os.hpp"
#include "platform/os.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

TEST(SchemeServerPaths, JoinsPiecesWithTheBackendSeparator) {
  struct Case {
    char separator;
    std::string_view web_root;
    std::string_view uri;
    std::string_view file_path;
  };
  // Both slashes split the URI path whatever the backend uses, and an escaped "%5C" is decoded
  // before the split. A root that already ends in a separator, such as "C:\" or "/", gets no
  // second one.
  constexpr Case cases[] = {
      {'\\', R"(C:\app\web)", "velto://localhost/js/app.js", R"(C:\app\web\js\app.js)"},
      {'\\', R"(C:\app\web)", "velto://localhost/js%5Capp.js", R"(C:\app\web\js\app.js)"},
      {'\\', R"(C:\)", "velto://localhost/a.js", R"(C:\a.js)"},
      {'\\', R"(C:\app\web)", "velto://localhost/", R"(C:\app\web\index.html)"},
      {'/', "/srv/web", "velto://localhost/js\\app.js", "/srv/web/js/app.js"},
      {'/', "/", "velto://localhost/a.js", "/a.js"},
  };
  for (const auto& c : cases) {
    // Every read is answered with the path it was asked for.
    const testing::RecordingOs os(testing::fake_os_with_separator(c.separator),
                                  [](const std::string& path) { return path; });
    EXPECT_EQ(serve_scheme_request(os, std::string(c.web_root), c.uri).body, c.file_path) << c.uri;
  }
}

#if defined(__linux__)

// The backend's real services, for the fixture to record every file the server reads.
std::unique_ptr<platform::OsServices> real_services() {
  // Static and writable because argv is an array of char*, and the pointers stay valid even if the
  // services keep them. The closing null matches what main receives.
  static char name[] = "velto_unit_tests";
  static char* argv[] = {name, nullptr};
  return platform::make_os_services(1, argv);
}

// The reads in os_ and the lines in lines_ pile up over a whole test, so a test that checks them
// case by case clears them first.
class SchemeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer; afterwards
    // the same string holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "velto-scheme-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    // The web root is one level below base_, which leaves room for a file just outside it.
    root_ = (base_ / "web").string();
    write("index.html", "<html>index</html>");
    write("app.js", "console.log(1)");
    // The length is given because the content holds NUL bytes; a plain literal would end before
    // the first one and give an empty file.
    write("mod.wasm", std::string("\0asm\x01\0\0\0", 8));
    write("style.css", "body{}");
    write("img.png", "\x89PNG");
    write("icon.svg", "<svg/>");
    write("data.json", "{}");
    write("page.HTML", "upper");
    write("page.htm", "htm");
    write("empty.txt", "");
    write("a b.html", "space");
    write("\xC3\xA9.html", "accent");
    write("100%.txt", "percent");
    write("sub/inner.html", "inner");
    // A real file next to the web root, so a 404 for it comes from refusing the path and not from
    // the file being absent.
    std::ofstream(base_ / "secret.txt") << "outside";
    // The sink captures `this`, so it must not outlive the fixture; TearDown puts the previous one
    // back.
    previous_sink_ =
        set_diagnostic_sink([this](std::string_view line) { lines_.emplace_back(line); });
  }

  void TearDown() override {
    set_diagnostic_sink(std::move(previous_sink_));
    fs::remove_all(base_);
  }

  // Creates parent folders as needed; the first call thereby creates the web root itself. Binary
  // mode keeps the bytes exactly as given.
  void write(const std::string& relative, const std::string& content) {
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  // Passes root_ afresh on each call, so a test may change it before serving.
  platform::SchemeResponse serve(std::string_view uri) {
    return serve_scheme_request(os_, root_, uri);
  }

  fs::path base_;
  std::string root_;
  testing::RecordingOs os_{real_services()};
  std::vector<std::string> lines_;
  DiagnosticSink previous_sink_;
};

TEST_F(SchemeServerTest, ServesFilesWithTheirContentType) {
  struct Case {
    std::string_view uri;
    std::string_view content_type;
    std::string body;
  };
  // The query is cut off before the path is examined, so "/../" inside it does no harm to app.js.
  // Another host gets the index page whatever its path says. Extensions match by exact case, so
  // "page.HTML" is served as plain bytes. Empty and "." pieces are dropped, which turns
  // "./sub//./inner.html" into "sub/inner.html".
  const Case cases[] = {
      {"velto://localhost/", "text/html", "<html>index</html>"},
      {"velto://localhost/?api=http://127.0.0.1:4000&token=QV-12345", "text/html",
       "<html>index</html>"},
      {"velto://localhost", "text/html", "<html>index</html>"},
      {"velto://localhost//", "text/html", "<html>index</html>"},
      {"velto://otherhost/app.js", "text/html", "<html>index</html>"},
      {"velto://localhost/app.js?v=2&x=/../y", "application/javascript", "console.log(1)"},
      {"velto://localhost/mod.wasm", "application/wasm", std::string("\0asm\x01\0\0\0", 8)},
      {"velto://localhost/style.css", "text/css", "body{}"},
      {"velto://localhost/img.png", "image/png", "\x89PNG"},
      {"velto://localhost/icon.svg", "image/svg+xml", "<svg/>"},
      {"velto://localhost/data.json", "application/json", "{}"},
      {"velto://localhost/page.HTML", "application/octet-stream", "upper"},
      {"velto://localhost/page.htm", "application/octet-stream", "htm"},
      {"velto://localhost/empty.txt", "application/octet-stream", ""},
      {"velto://localhost/a%20b.html", "text/html", "space"},
      {"velto://localhost/%C3%A9.html", "text/html", "accent"},
      {"velto://localhost/100%25.txt", "application/octet-stream", "percent"},
      {"velto://localhost/sub/inner.html", "text/html", "inner"},
      {"velto://localhost/sub%5Cinner.html", "text/html", "inner"},
      {"velto://localhost/./sub//./inner.html", "text/html", "inner"},
  };
  for (const auto& c : cases) {
    const auto response = serve(c.uri);
    EXPECT_EQ(response.status, 200) << c.uri;
    // front() on an empty vector is undefined, so the test stops here if there are no headers.
    ASSERT_FALSE(response.headers.empty()) << c.uri;
    EXPECT_EQ(response.headers.front().first, "Content-Type") << c.uri;
    EXPECT_EQ(response.headers.front().second, c.content_type) << c.uri;
    EXPECT_EQ(response.body, c.body) << c.uri;
  }
  // Checked once after the loop: none of the successful requests may log anything.
  EXPECT_TRUE(lines_.empty());
}

TEST_F(SchemeServerTest, SuccessCarriesTheFiveHeadersInOrder) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Content-Type", "text/css"},
      {"Access-Control-Allow-Origin", "*"},
      {"Cache-Control", "no-store, no-cache, must-revalidate, max-age=0"},
      {"Pragma", "no-cache"},
      {"Expires", "0"},
  };
  // Comparing whole vectors also fails on an extra header or a changed order.
  EXPECT_EQ(serve("velto://localhost/style.css").headers, expected);
}

TEST_F(SchemeServerTest, MissingFilesAndFoldersAreNotFound) {
  struct Case {
    std::string_view uri;
    std::string logged_path;
  };
  // A folder is not served, and a trailing slash does not change the path that is tried. An
  // escaped "%3F" is part of the file name and does not start a query.
  const Case cases[] = {
      {"velto://localhost/sub", root_ + "/sub"},
      {"velto://localhost/sub/", root_ + "/sub"},
      {"velto://localhost/missing.js", root_ + "/missing.js"},
      {"velto://localhost/index.html%3Fv=1", root_ + "/index.html?v=1"},
      // "%FF" leaves the whole path undecoded, so the space escape stays too.
      {"velto://localhost/a%20b.html%FF", root_ + "/a%20b.html%FF"},
  };
  for (const auto& c : cases) {
    lines_.clear();
    os_.reads.clear();
    const auto response = serve(c.uri);
    EXPECT_EQ(response.status, 404) << c.uri;
    EXPECT_TRUE(response.headers.empty()) << c.uri;
    EXPECT_EQ(response.body, "Not Found") << c.uri;
    EXPECT_EQ(lines_, std::vector<std::string>{"[QOVA Velto] 404: " + c.logged_path + "\n"})
        << c.uri;
    // Exactly one read shows that these paths were accepted and tried, unlike those in the next
    // test.
    EXPECT_EQ(os_.reads, std::vector<std::string>{c.logged_path}) << c.uri;
  }
}

TEST_F(SchemeServerTest, PathsLeavingTheWebRootOpenNoFile) {
  struct Case {
    std::string_view uri;
    std::string logged_path;
  };
  // Escapes are decoded first, so "%2E%2E%2F" is judged like "../". Any ".." piece is refused,
  // even in "sub/..", which would only lead back to the root. A colon is refused as well, whether
  // it follows a drive letter or names a stream. The logged path uses the backend's separator and
  // has empty pieces removed.
  const Case cases[] = {
      {"velto://localhost/../secret.txt", root_ + "/../secret.txt"},
      {"velto://localhost/%2E%2E%2Fsecret.txt", root_ + "/../secret.txt"},
      {"velto://localhost/sub/../../secret.txt", root_ + "/sub/../../secret.txt"},
      {"velto://localhost/..%5Csecret.txt", root_ + "/../secret.txt"},
      {"velto://localhost/sub/..", root_ + "/sub/.."},
      {"velto://localhost//etc/passwd", root_ + "/etc/passwd"},
      {"velto://localhost/%2Fetc%2Fpasswd", root_ + "/etc/passwd"},
      {"velto://localhost/%5Csecret.txt", root_ + "/secret.txt"},
      {"velto://localhost/C:/secret.txt", root_ + "/C:/secret.txt"},
      {"velto://localhost/c%3A%5Csecret.txt", root_ + "/c:/secret.txt"},
      {"velto://localhost/index.html:stream", root_ + "/index.html:stream"},
      // A NUL would cut the name at the system call: index.html served as a script. The line
      // shows it escaped: a raw control byte would corrupt the line.
      {"velto://localhost/index.html%00.js", root_ + "/index.html\\x00.js"},
  };
  for (const auto& c : cases) {
    lines_.clear();
    const auto response = serve(c.uri);
    EXPECT_EQ(response.status, 404) << c.uri;
    EXPECT_TRUE(response.headers.empty()) << c.uri;
    EXPECT_EQ(response.body, "Not Found") << c.uri;
    EXPECT_EQ(lines_, std::vector<std::string>{"[QOVA Velto] 404: " + c.logged_path + "\n"})
        << c.uri;
  }
  // The reads are never cleared in the loop, so this one check covers each case.
  EXPECT_TRUE(os_.reads.empty());
}

TEST_F(SchemeServerTest, RootWithTrailingSeparatorGetsNoDoubledSeparator) {
  root_ += "/";
  const auto response = serve("velto://localhost/missing");
  EXPECT_EQ(response.status, 404);
  // root_ already ends in "/" here, so the expected path has a single slash before "missing".
  EXPECT_EQ(os_.reads, std::vector<std::string>{root_ + "missing"});
}

#endif

}  // namespace
}  // namespace velto
