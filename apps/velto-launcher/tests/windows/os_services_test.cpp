#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/os.hpp"
#include "platform/windows/files.hpp"
#include "platform/windows/folder_access.hpp"
#include "platform/windows/wide_text.hpp"
#include "process.hpp"

namespace velto {
namespace {

using testing::WinTempDir;

// The test process's user as SDDL text ("S-1-5-21-...").
std::wstring user_sid_text() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::vector<unsigned char> record(512);
  DWORD size = 0;
  const BOOL read = GetTokenInformation(token, TokenUser, record.data(),
                                        static_cast<DWORD>(record.size()), &size);
  CloseHandle(token);
  wchar_t* text = nullptr;
  if (!read ||
      !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(record.data())->User.Sid, &text)) {
    return {};
  }
  std::wstring result = text;
  LocalFree(text);
  return result;
}

// `sddl` with every "{U}" replaced by the user's SID.
std::wstring with_user(std::wstring sddl) {
  const std::wstring user = user_sid_text();
  for (std::size_t at = sddl.find(L"{U}"); at != std::wstring::npos; at = sddl.find(L"{U}"))
    sddl.replace(at, 3, user);
  return sddl;
}

// Owns a security descriptor built from SDDL text (with "{U}" for the user).
struct Descriptor {
  explicit Descriptor(const std::wstring& sddl) {
    ConvertStringSecurityDescriptorToSecurityDescriptorW(with_user(sddl).c_str(), SDDL_REVISION_1,
                                                         &descriptor, nullptr);
  }
  ~Descriptor() { LocalFree(descriptor); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ACL* dacl() const {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ACL* acl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
    return present ? acl : nullptr;
  }
  bool is_protected() const {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    return (control & SE_DACL_PROTECTED) != 0;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
};

// A DACL as SDDL text, written by the system's own converter so that both sides of a
// comparison are spelled alike.
std::string dacl_text(ACL* dacl, bool is_protected) {
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE);
  if (is_protected) SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          &descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return "(unconvertible)";
  }
  const std::string result = platform::from_wide(text);
  LocalFree(text);
  return result;
}

std::string dacl_text(const std::wstring& sddl) {
  const Descriptor descriptor(sddl);
  return dacl_text(descriptor.dacl(), descriptor.is_protected());
}

// One allowing or denying entry of a file's access list.
struct Entry {
  std::string sid;
  ACCESS_MASK mask = 0;
  BYTE flags = 0;
  BYTE type = 0;
};

std::optional<std::vector<Entry>> entries_of(const std::wstring& path) {
  ACL* dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<Entry> entries;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) continue;
    const auto* header = static_cast<ACE_HEADER*>(raw);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE)
      continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    wchar_t* sid = nullptr;
    ConvertSidToStringSidW(&allowed->SidStart, &sid);
    entries.push_back({platform::from_wide(sid), allowed->Mask, header->AceFlags, header->AceType});
    LocalFree(sid);
  }
  LocalFree(descriptor);
  return entries;
}

constexpr ACCESS_MASK kWritingRights = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA |
                                       FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                       WRITE_OWNER;
constexpr char kSystem[] = "S-1-5-18";
constexpr char kAdministrators[] = "S-1-5-32-544";
constexpr char kEveryone[] = "S-1-1-0";

bool grants(const std::vector<Entry>& entries, const std::string& sid, ACCESS_MASK rights) {
  for (const Entry& entry : entries) {
    if (entry.type == ACCESS_ALLOWED_ACE_TYPE && entry.sid == sid &&
        (entry.flags & INHERIT_ONLY_ACE) == 0 && (entry.mask & rights) != 0) {
      return true;
    }
  }
  return false;
}

// Whether anyone outside the user, SYSTEM and Administrators may write the object.
bool others_may_write(const std::vector<Entry>& entries) {
  const std::string user = platform::from_wide(user_sid_text());
  for (const Entry& entry : entries) {
    if (entry.sid != user && entry.sid != kSystem && entry.sid != kAdministrators &&
        grants({entry}, entry.sid, kWritingRights)) {
      return true;
    }
  }
  return false;
}

// Sets a list on `path` as given; false when the system refuses.
bool set_list(const std::wstring& path, const std::wstring& sddl) {
  const Descriptor descriptor(sddl);
  return SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, descriptor.dacl(), nullptr) == ERROR_SUCCESS;
}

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

// The session folder may belong to the user or to the accounts Windows gives every profile
// folder to: an elevated run of the same user makes what it creates Administrators'.
TEST(Win32FolderAccess, OwnersTheSessionFolderMayHave) {
  struct Case {
    const wchar_t* owner;
    bool trusted;
  };
  const Case cases[] = {
      {L"{U}", true},
      {L"BA", true},                    // Administrators
      {L"SY", true},                    // SYSTEM
      {L"S-1-5-21-1-2-3-1001", false},  // another user
      {L"BU", false},                   // Users: any user of the machine
      {L"WD", false},                   // Everyone
      {L"AN", false},                   // anonymous (Wine's owner of another Unix user's file)
  };
  PSID user = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(user_sid_text().c_str(), &user));
  for (const Case& c : cases) {
    PSID owner = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(with_user(c.owner).c_str(), &owner));
    EXPECT_EQ(platform::is_trusted_folder_owner(owner, user), c.trusted)
        << platform::from_wide(c.owner);
    LocalFree(owner);
  }
  EXPECT_FALSE(platform::is_trusted_folder_owner(nullptr, user)) << "no owner at all";
  LocalFree(user);
}

// Tightening takes out only the entries that let others write; the user's, SYSTEM's,
// Administrators', readers' and every denial stay as they were.
TEST(Win32FolderAccess, OnlyOthersWritingEntriesAreRemoved) {
  struct Case {
    const char* name;
    const wchar_t* list;      // nullptr: no list at all (Wine reads "D:NO_ACCESS_CONTROL" as
                              // an empty one)
    const wchar_t* expected;  // nullptr: left alone
  };
  const Case cases[] = {
      {"the profile's own list", L"D:P(A;OICI;FA;;;{U})(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", nullptr},
      {"others may only read", L"D:(A;OICI;FA;;;{U})(A;OICI;FR;;;BU)(A;OICI;0x1200a9;;;WD)",
       nullptr},
      {"the owner's rights", L"D:(A;OICI;FA;;;{U})(A;OICI;FA;;;OW)", nullptr},
      {"rights passed on only", L"D:(A;OICI;FA;;;{U})(A;OICIIO;FA;;;CO)(A;OICIIO;FA;;;WD)",
       nullptr},
      {"writers among keepers",
       L"D:(A;OICI;FA;;;{U})(A;OICI;FA;;;WD)(A;OICI;FA;;;SY)(D;OICI;FW;;;AN)(A;OICI;FR;;;BU)"
       L"(A;OICI;0x1301bf;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;BA)(A;OICI;FW;;;AU)",
       L"D:(A;OICI;FA;;;{U})(A;OICI;FA;;;SY)(D;OICI;FW;;;AN)(A;OICI;FR;;;BU)(A;OICI;FA;;;BA)"},
      {"one right is enough to go", L"D:(A;;FA;;;{U})(A;;0x2;;;WD)(A;;0x10000;;;BU)",
       L"D:(A;;FA;;;{U})"},
      {"a protected list stays protected", L"D:P(A;;FA;;;{U})(A;;FA;;;WD)", L"D:P(A;;FA;;;{U})"},
      // The parent would pass an inherited writer on again: the list is cut off from it, and
      // what it inherited stays as entries of its own.
      {"an inherited writer",
       L"D:AI(A;OICI;FA;;;{U})(A;OICIID;FA;;;SY)(A;OICIID;FA;;;WD)(A;OICIID;FA;;;BA)",
       L"D:PAI(A;OICI;FA;;;{U})(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
      // Explicit writers go; inherited entries come from the parent again when the list is set.
      {"an explicit writer beside inherited ones",
       L"D:AI(A;OICI;FA;;;{U})(A;OICI;FA;;;WD)(A;OICIID;FA;;;SY)", L"D:AI(A;OICI;FA;;;{U})"},
      {"no list: everyone may", nullptr, L"D:P(A;OICI;FA;;;{U})(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
  };
  PSID user = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(user_sid_text().c_str(), &user));
  for (const Case& c : cases) {
    const Descriptor given(c.list != nullptr ? c.list : L"D:P");
    ASSERT_NE(given.descriptor, nullptr) << c.name;
    auto tightened = platform::without_others_writing(c.list != nullptr ? given.dacl() : nullptr,
                                                      given.is_protected(), user);
    ASSERT_TRUE(tightened) << c.name << ": " << tightened.error();
    if (c.expected == nullptr) {
      EXPECT_FALSE(*tightened) << c.name;
      continue;
    }
    ASSERT_TRUE(*tightened) << c.name;
    auto* acl = reinterpret_cast<ACL*>((*tightened)->acl.data());
    // The auto-inherited mark is the file system's: compare the entries and the protection.
    std::string expected = dacl_text(c.expected);
    std::string got = dacl_text(acl, (*tightened)->protect);
    for (std::string* text : {&expected, &got}) {
      if (const auto at = text->find("AI("); at != std::string::npos) text->erase(at, 2);
    }
    ASSERT_TRUE(expected.starts_with("D:")) << c.name << ": " << expected;
    EXPECT_EQ(got, expected) << c.name;
  }
  LocalFree(user);
}

// A folder others may write loses their entries once and is then left alone; the user's and
// SYSTEM's (and on Windows Administrators') entries stay. A missing folder is the caller's
// concern and a file is no folder.
TEST_F(Win32OsServicesTest, SessionFolderOpenToOthersLosesOnlyTheirEntries) {
  const WinTempDir temp;
  const std::string folder = temp.utf8() + "\\qova-velto";
  const std::wstring wide_folder = platform::to_wide(folder);
  EXPECT_EQ(os->secure_private_folder(folder), false);
  temp.write(L"not-a-folder", "x");
  EXPECT_FALSE(os->secure_private_folder(temp.utf8() + "\\not-a-folder"));

  ASSERT_TRUE(os->create_directories(folder));
  EXPECT_EQ(os->secure_private_folder(folder), false) << "a folder made here is closed already";
  const auto before = entries_of(wide_folder);
  ASSERT_TRUE(before);
  ASSERT_TRUE(set_list(wide_folder,
                       L"D:P(A;OICI;FA;;;{U})(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
                       L"(A;OICI;FA;;;WD)(A;OICI;FA;;;BU)"));
  const auto opened = entries_of(wide_folder);
  ASSERT_TRUE(opened);
  if (!others_may_write(*opened)) GTEST_SKIP() << "this file system keeps no such list";

  const auto tightened = os->secure_private_folder(folder);
  ASSERT_TRUE(tightened) << tightened.error();
  EXPECT_TRUE(*tightened);
  const auto after = entries_of(wide_folder);
  ASSERT_TRUE(after);
  EXPECT_FALSE(others_may_write(*after));
  for (const Entry& kept : *before) {
    EXPECT_TRUE(grants(*after, kept.sid, kept.mask)) << kept.sid << " lost its entry";
  }
  EXPECT_EQ(os->secure_private_folder(folder), false) << "already closed: left alone";
}

// A new session folder is closed to all but the user, SYSTEM and Administrators whatever its
// parent allows; the engine's profile folder keeps what its parent passes on, as the runtime's
// own processes need.
TEST_F(Win32OsServicesTest, SessionFolderIsClosedAndTheEngineFolderInherits) {
  const WinTempDir temp;
  const std::wstring base = temp.path() + L"\\Local";
  ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
  ASSERT_TRUE(set_list(base, L"D:P(A;OICI;FA;;;{U})(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;WD)"));
  const auto parent = entries_of(base);
  ASSERT_TRUE(parent);
  ASSERT_TRUE(grants(*parent, kEveryone, FILE_READ_DATA)) << "the parent lets everyone read";

  const std::string session = platform::from_wide(base) + "\\qova-velto";
  ASSERT_TRUE(platform::create_folder_tree(session));
  const std::string engine = platform::from_wide(base) + "\\engine\\WebView2";
  ASSERT_TRUE(platform::create_folder_tree(engine, platform::FolderSecurity::inherited));

  const auto session_entries = entries_of(platform::to_wide(session));
  ASSERT_TRUE(session_entries);
  EXPECT_FALSE(grants(*session_entries, kEveryone, ~ACCESS_MASK{0})) << "closed to others";
  const auto engine_entries = entries_of(platform::to_wide(engine));
  ASSERT_TRUE(engine_entries);
  for (const Entry& passed : *parent) {
    if ((passed.flags & CONTAINER_INHERIT_ACE) == 0) continue;
    EXPECT_TRUE(grants(*engine_entries, passed.sid, passed.mask)) << passed.sid << " not passed on";
  }
}

// The session folder and the token file made here list the user, SYSTEM and Administrators:
// backup and management tools keep their access.
TEST_F(Win32OsServicesTest, SessionFolderAndTokenFileListTheUserSystemAndAdministrators) {
  const WinTempDir temp;
  // Wine makes every list from Unix permissions: a Guests entry never shows there.
  const std::wstring probe = temp.path() + L"\\probe";
  ASSERT_TRUE(CreateDirectoryW(probe.c_str(), nullptr));
  const auto probed =
      set_list(probe, L"D:P(A;;FA;;;{U})(A;;FR;;;BG)") ? entries_of(probe) : std::nullopt;
  if (!probed || !grants(*probed, "S-1-5-32-546", FILE_READ_DATA)) {
    GTEST_SKIP() << "this file system keeps no list of its own";
  }
  const std::string session = temp.utf8() + "\\qova-velto";
  ASSERT_TRUE(os->create_directories(session));
  const std::string token = session + "\\session.token";
  ASSERT_TRUE(os->replace_file(token, "QV-stored-token"));
  const std::string user = platform::from_wide(user_sid_text());
  for (const std::string& path : {session, token}) {
    const auto entries = entries_of(platform::to_wide(path));
    ASSERT_TRUE(entries) << path;
    EXPECT_EQ(entries->size(), 3u) << path;
    for (const std::string& sid : {user, std::string(kSystem), std::string(kAdministrators)}) {
      EXPECT_TRUE(grants(*entries, sid, FILE_ALL_ACCESS)) << path << ": " << sid;
    }
  }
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
