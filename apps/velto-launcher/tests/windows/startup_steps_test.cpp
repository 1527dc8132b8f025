#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "main/session_token.hpp"
#include "main/web_root.hpp"
#include "platform/windows/wide_text.hpp"
#include "process.hpp"
#include "services.hpp"

namespace velto {
namespace {

// Keeps whatever session token file the user already has and puts it back afterwards.
class SavedTokenFile {
 public:
  explicit SavedTokenFile(const platform::OsServices& os) : os_(os), path_(session_token_path(os)) {
    if (auto content = os_.read_file(path_)) saved_ = std::move(*content);
  }
  ~SavedTokenFile() {
    if (saved_) {
      os_.replace_file(path_, *saved_);
    } else {
      DeleteFileW(platform::to_wide(path_).c_str());
    }
  }
  const std::string& path() const { return path_; }

 private:
  const platform::OsServices& os_;
  std::string path_;
  std::optional<std::string> saved_;
};

TEST(Win32SessionToken, StoredInLocalAppDataAndLoadedBack) {
  const auto os = platform::make_os_services(0, nullptr);
  const SavedTokenFile saved(*os);
  EXPECT_EQ(saved.path(), os->local_data_folder() + "\\qova-velto\\session.token");
  EXPECT_NE(os->local_data_folder(), ".");

  testing::CaptureLines log;
  EXPECT_EQ(resolve_session_token(*os, std::string("  QV-win32-round-trip "), {}),
            std::optional<std::string>("QV-win32-round-trip"));
  EXPECT_EQ(os->read_file(saved.path()), "QV-win32-round-trip") << "UTF-8 bytes, no line end";
  EXPECT_EQ(resolve_session_token(*os, std::nullopt, {}),
            std::optional<std::string>("QV-win32-round-trip"));
  EXPECT_EQ(log.lines, "[QOVA Velto] Launch token stored for direct launch: " + saved.path() +
                           "\n[QOVA Velto] Session token loaded from " + saved.path() + "\n");
}

TEST(Win32WebRoot, FoundBesideTheExecutableInExtendedLengthForm) {
  const testing::WinTempDir temp;
  temp.write(L"app\\web\\index.html", "<html>");
  CreateDirectoryW((temp.path() + L"\\app\\bin").c_str(), nullptr);
  const testing::ExeAt os(temp.utf8() + "\\app\\bin\\velto-launcher.exe");
  testing::CaptureLines log;
  const auto root = find_web_root(os);
  const std::string expected = "\\\\?\\" + temp.utf8() + "\\app\\web";
  EXPECT_EQ(root, expected) << "candidate 2, bin\\../web, with '..' resolved";
  EXPECT_EQ(log.lines, "[QOVA Velto] Web root: " + expected + "\n");
}

TEST(Win32WebRoot, SearchListWhenNothingQualifies) {
  const testing::WinTempDir temp;
  temp.write(L"bin\\web\\other.html");  // a web folder without the marker is passed over
  const std::string base = temp.utf8() + "\\bin";
  const testing::ExeAt os(base + "\\velto-launcher.exe");
  testing::CaptureLines log;
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(temp.path().c_str());
  const auto root = find_web_root(os);
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(root, std::nullopt);
  EXPECT_EQ(log.lines, "[QOVA Velto] Could not find web/ directory. Searched:\n  " + base +
                           "\\web\n  " + base + "\\../web\n  " + base +
                           "\\../../crates/velto-shell/web\n  " + base +
                           "\\../../../crates/velto-shell/web\n  crates/velto-shell/web\n  web\n");
}

}  // namespace
}  // namespace velto
