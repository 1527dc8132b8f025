#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include "platform/os.hpp"
#include "platform/windows/wide_text.hpp"
#include "process.hpp"

namespace velto {
namespace {

using testing::WinTempDir;

class Win32OsServicesTest : public ::testing::Test {
 protected:
  std::unique_ptr<platform::OsServices> os = platform::make_os_services(0, nullptr);
};

TEST_F(Win32OsServicesTest, ExecutablePathIsTheModuleFileName) {
  EXPECT_EQ(os->executable_path(), platform::from_wide(testing::this_executable()));
}

TEST_F(Win32OsServicesTest, EnvironmentSetEmptyAbsentAndNotUnicode) {
  SetEnvironmentVariableW(L"VELTO_T_EMPTY", L"");
  SetEnvironmentVariableW(L"VELTO_T_TEXT", L"caf\u00e9 \U0001F600");
  SetEnvironmentVariableW(L"VELTO_T_SURROGATE", L"a\xD800z");
  SetEnvironmentVariableW(L"VELTO_T_ABSENT", nullptr);
  // Longer than the first buffer the services try.
  const std::wstring long_value(300, L'x');
  SetEnvironmentVariableW(L"VELTO_T_LONG", long_value.c_str());

  EXPECT_EQ(os->environment_variable("VELTO_T_EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(os->environment_variable("VELTO_T_TEXT"),
            std::optional<std::string>("caf\xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_EQ(os->environment_variable("VELTO_T_SURROGATE"), std::nullopt);
  EXPECT_EQ(os->environment_variable("VELTO_T_ABSENT"), std::nullopt);
  EXPECT_EQ(os->environment_variable("VELTO_T_LONG"), std::string(300, 'x'));
}

TEST_F(Win32OsServicesTest, LocalDataFolderIsTheKnownFolder) {
  wchar_t* path = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path), S_OK);
  const std::string expected = platform::from_wide(path);
  CoTaskMemFree(path);
  EXPECT_EQ(os->local_data_folder(), expected);
  EXPECT_EQ(os->path_separator(), '\\');
}

TEST_F(Win32OsServicesTest, CanonicalPathIsTheFinalNameWithItsExtendedLengthPrefix) {
  const WinTempDir temp;
  temp.write(L"app\\web\\index.html", "<html>");
  const std::string base = temp.utf8();
  const std::string expected = "\\\\?\\" + base + "\\app\\web";
  // Forward slashes and ".." parts are resolved (lexically, as the system does: "bin" need not
  // exist); a folder can be named.
  EXPECT_EQ(os->canonical_path(base + "\\app\\bin\\../web"), expected);
  EXPECT_EQ(os->canonical_path(base + "/app/web/"), expected);
  EXPECT_EQ(os->canonical_path(base + "\\app\\web\\index.html"), expected + "\\index.html");
  EXPECT_EQ(os->canonical_path(base + "\\missing"), std::nullopt);
}

TEST_F(Win32OsServicesTest, PathExistsForFilesAndFolders) {
  const WinTempDir temp;
  temp.write(L"web\\index.html\\inner.txt");  // "index.html" is a folder here
  EXPECT_TRUE(os->path_exists(temp.utf8() + "\\web\\index.html"));
  EXPECT_TRUE(os->path_exists(temp.utf8() + "\\web\\index.html\\inner.txt"));
  EXPECT_FALSE(os->path_exists(temp.utf8() + "\\web\\other.html"));
}

TEST_F(Win32OsServicesTest, FilesAreReplacedWholeAndReadBack) {
  const WinTempDir temp;
  const std::string folder = temp.utf8() + "\\deep\\er\\qova-velto";
  ASSERT_TRUE(os->create_directories(folder));
  ASSERT_TRUE(os->create_directories(folder)) << "an existing folder is fine";
  ASSERT_TRUE(os->create_directories("\\\\?\\" + temp.utf8() + "\\long\\form"));
  EXPECT_TRUE(os->path_exists(temp.utf8() + "\\long\\form"));
  const std::string file = folder + "\\session.token";
  const std::string binary("QV-\x00\xFF\r\n", 7);
  ASSERT_TRUE(os->replace_file(file, binary));
  EXPECT_EQ(os->read_file(file), binary);
  ASSERT_TRUE(os->replace_file(file, "short"));
  EXPECT_EQ(os->read_file(file), "short");
  ASSERT_TRUE(os->replace_file(file, ""));
  EXPECT_EQ(os->read_file(file), "");
  // No temporary file is left beside it.
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((platform::to_wide(folder) + L"\\*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  int entries = 0;
  do {
    if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..") ++entries;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_EQ(entries, 1);
}

// A read-only token file keeps its content; the system's "access denied" is the error.
TEST_F(Win32OsServicesTest, ReadOnlyTokenFileIsNotReplaced) {
  const WinTempDir temp;
  const std::string file = temp.utf8() + "\\session.token";
  ASSERT_TRUE(os->replace_file(file, "QV-stored"));
  ASSERT_TRUE(SetFileAttributesW(platform::to_wide(file).c_str(), FILE_ATTRIBUTE_READONLY));
  const auto read_only = os->replace_file(file, "QV-new-token");
  ASSERT_FALSE(read_only);
  EXPECT_TRUE(read_only.error().ends_with("(os error 5)")) << read_only.error();
  EXPECT_EQ(os->read_file(file), "QV-stored");
  SetFileAttributesW(platform::to_wide(file).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A folder others may write is made private once and then left alone; a missing folder is the
// caller's concern and a file is no folder.
TEST_F(Win32OsServicesTest, SessionFolderOpenToOthersIsMadePrivate) {
  const WinTempDir temp;
  const std::string folder = temp.utf8() + "\\qova-velto";
  EXPECT_EQ(os->secure_private_folder(folder), false);
  temp.write(L"not-a-folder", "x");
  EXPECT_FALSE(os->secure_private_folder(temp.utf8() + "\\not-a-folder"));

  PSECURITY_DESCRIPTOR open_to_all = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &open_to_all, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, open_to_all, FALSE};
  ASSERT_TRUE(CreateDirectoryW(platform::to_wide(folder).c_str(), &attributes));
  LocalFree(open_to_all);
  PACL kept = nullptr;
  PSECURITY_DESCRIPTOR read_back = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(platform::to_wide(folder).c_str(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, &kept, nullptr,
                                  &read_back),
            static_cast<DWORD>(ERROR_SUCCESS));
  const bool list_kept = kept != nullptr && kept->AceCount == 1;
  LocalFree(read_back);
  if (!list_kept) GTEST_SKIP() << "this file system keeps no access list of its own";
  const auto tightened = os->secure_private_folder(folder);
  ASSERT_TRUE(tightened) << tightened.error();
  EXPECT_TRUE(*tightened);
  EXPECT_EQ(os->secure_private_folder(folder), false) << "already private: left alone";
}

// A symbolic link in the token file's place is reported and not replaced.
TEST_F(Win32OsServicesTest, LinkedTokenFileIsNotReplaced) {
  const WinTempDir temp;
  const std::string file = temp.utf8() + "\\planted.token";
  ASSERT_TRUE(os->replace_file(file, "QV-planted"));
  const std::wstring link = temp.path() + L"\\session.token";
  if (!CreateSymbolicLinkW(link.c_str(), platform::to_wide(file).c_str(), 0)) {
    GTEST_SKIP() << "symbolic links cannot be made here: " << GetLastError();
  }
  const DWORD attributes = GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "this system does not show the link as a reparse point";
  }
  EXPECT_TRUE(os->is_symbolic_link(platform::from_wide(link)));
  EXPECT_FALSE(os->is_symbolic_link(file));
  EXPECT_FALSE(os->replace_file(platform::from_wide(link), "QV-through-the-link"));
  EXPECT_TRUE(os->is_symbolic_link(platform::from_wide(link)));
  EXPECT_EQ(os->read_file(file), "QV-planted");
}

TEST_F(Win32OsServicesTest, ErrorsAreTheSystemMessageAndCode) {
  const WinTempDir temp;
  const auto missing = os->read_file(temp.utf8() + "\\missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().ends_with(" (os error 2)")) << missing.error();
  EXPECT_GT(missing.error().size(), std::string(" (os error 2)").size()) << "message first";
  EXPECT_NE(missing.error().front(), ' ');
  EXPECT_EQ(missing.error().find('\n'), std::string::npos) << "trimmed to one line";

  const auto folder = os->read_file(temp.utf8());
  EXPECT_FALSE(folder) << "a folder is not a regular file";

  temp.write(L"blocker", "file");
  const auto below_file = os->create_directories(temp.utf8() + "\\blocker\\sub");
  ASSERT_FALSE(below_file);
  EXPECT_NE(below_file.error().find(" (os error "), std::string::npos) << below_file.error();
  const auto into_missing = os->replace_file(temp.utf8() + "\\nowhere\\f.txt", "x");
  ASSERT_FALSE(into_missing);
  EXPECT_TRUE(into_missing.error().ends_with(" (os error 3)")) << into_missing.error();
}

TEST(Win32StandardError, OneWholeLinePerMessageAndSilentWithoutAHandle) {
  const auto with =
      testing::run_process(testing::this_executable(), L"child", testing::child_mode(L"stderr"));
  ASSERT_TRUE(with) << with.error();
  EXPECT_EQ(with->exit_code, 0u);
  EXPECT_EQ(with->standard_error, "[QOVA Velto] first line\n[QOVA Velto] second line \xC3\xA9\n");
  EXPECT_EQ(with->standard_output, "");

  testing::ProcessOptions without_stream = testing::child_mode(L"stderr");
  without_stream.give_standard_error = false;
  const auto without = testing::run_process(testing::this_executable(), L"child", without_stream);
  ASSERT_TRUE(without) << without.error();
  EXPECT_EQ(without->exit_code, 0u);
}

}  // namespace
}  // namespace velto
