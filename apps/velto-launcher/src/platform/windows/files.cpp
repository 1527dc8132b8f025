#include "platform/windows/files.hpp"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>
#include <vector>

#include "platform/windows/folder_access.hpp"
#include "platform/windows/handles.hpp"
#include "platform/windows/os_error.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The process user's TOKEN_USER record (its SID inside), or empty.
std::vector<unsigned char> current_user_record() {
  HANDLE token_handle = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_handle)) return {};
  const unique_handle token(token_handle);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return {};
  }
  return buffer;
}

PSID user_sid(std::vector<unsigned char>& record) {
  return record.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(record.data())->User.Sid;
}

// A protected access list granting full control to the user and to the accounts Windows gives
// every profile folder to (SYSTEM, Administrators: backup and management tools), no one else;
// `inherit` passes it on to what a folder will hold. Empty when it cannot be built: the
// object then gets the default (inherited) security.
unique_local private_security_descriptor(bool inherit) {
  std::vector<unsigned char> record = current_user_record();
  wchar_t* sid_text = nullptr;
  if (record.empty() || !ConvertSidToStringSidW(user_sid(record), &sid_text)) return {};
  const unique_local sid_owner(sid_text);
  const std::wstring flags = inherit ? L"OICI" : L"";
  const std::wstring sddl = L"D:P(A;" + flags + L";FA;;;" + sid_text + L")(A;" + flags +
                            L";FA;;;SY)(A;" + flags + L";FA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return {};
  }
  return unique_local(descriptor);
}

// Security for a new file or folder: `descriptor`, or without one what the parent passes on.
struct NewObjectSecurity {
  explicit NewObjectSecurity(unique_local given) : descriptor(std::move(given)) {
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor.get();
    attributes.bInheritHandle = FALSE;
  }
  SECURITY_ATTRIBUTES* get() { return descriptor ? &attributes : nullptr; }

  unique_local descriptor;
  SECURITY_ATTRIBUTES attributes{};
};

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool is_folder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::expected<void, std::string> create_folders(std::wstring path, NewObjectSecurity& security) {
  while (path.size() > 1 && is_separator(path.back())) path.pop_back();
  if (path.empty() || is_folder(path)) return {};
  // A drive ("C:", "\\?\C:") is never created; what lies below it is.
  const std::wstring_view drive =
      std::wstring_view(path).substr(path.starts_with(L"\\\\?\\") ? 4 : 0);
  if (drive.size() == 2 && drive[1] == L':') return {};
  const std::size_t last = path.find_last_of(L"\\/");
  if (last != std::wstring::npos && last > 0) {
    if (auto parent = create_folders(path.substr(0, last), security); !parent) return parent;
  }
  if (CreateDirectoryW(path.c_str(), security.get())) return {};
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS && is_folder(path)) return {};  // made meanwhile
  return std::unexpected(os_error_text(error));
}

}  // namespace

std::expected<bool, std::string> secure_private_folder(const std::string& path) {
  const std::wstring wide_path = to_wide(path);
  const DWORD attributes = GetFileAttributesW(wide_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    return std::unexpected(os_error_text(error));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return std::unexpected(os_error_text(ERROR_DIRECTORY));
  }
  std::vector<unsigned char> record = current_user_record();
  if (record.empty()) return std::unexpected(last_os_error_text());
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (const DWORD error = GetNamedSecurityInfoW(
          wide_path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
          &owner, nullptr, &dacl, nullptr, &descriptor);
      error != ERROR_SUCCESS) {
    return std::unexpected(os_error_text(error));
  }
  const unique_local descriptor_owner(descriptor);
  if (!is_trusted_folder_owner(owner, user_sid(record))) {
    return std::unexpected(std::string("owned by another user"));
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    return std::unexpected(last_os_error_text());
  }
  auto tightened =
      without_others_writing(dacl, (control & SE_DACL_PROTECTED) != 0, user_sid(record));
  if (!tightened) return std::unexpected(tightened.error());
  if (!*tightened) return false;
  // Only the others' entries go: the owner, SYSTEM, Administrators and the user keep theirs.
  const SECURITY_INFORMATION protection = (*tightened)->protect
                                              ? PROTECTED_DACL_SECURITY_INFORMATION
                                              : UNPROTECTED_DACL_SECURITY_INFORMATION;
  if (const DWORD error =
          SetNamedSecurityInfoW(const_cast<wchar_t*>(wide_path.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | protection, nullptr, nullptr,
                                reinterpret_cast<ACL*>((*tightened)->acl.data()), nullptr);
      error != ERROR_SUCCESS) {
    return std::unexpected(os_error_text(error));
  }
  return true;
}

bool is_reparse_point(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::optional<std::string> final_path_name(const std::string& path) {
  const std::wstring wide_path = to_wide(path);
  // No access rights are needed to name the file; backup semantics let a folder be opened.
  const unique_handle handle(CreateFileW(wide_path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return std::nullopt;
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle.get(), name.data(), static_cast<DWORD>(name.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::nullopt;
    if (length < name.size()) {
      name.resize(length);
      return from_wide(name);
    }
    name.resize(length);  // too small: `length` counts the terminating NUL
  }
}

std::expected<std::string, std::string> read_whole_file(const std::string& path) {
  const std::wstring wide_path = to_wide(path);
  const unique_handle file(CreateFileW(wide_path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(last_os_error_text());
  std::string content;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    content.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char buffer[64 * 1024];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) {
      return std::unexpected(last_os_error_text());
    }
    if (read == 0) return content;
    content.append(buffer, read);
  }
}

std::expected<void, std::string> create_folder_tree(const std::string& path,
                                                    FolderSecurity folder_security) {
  NewObjectSecurity security(folder_security == FolderSecurity::private_to_user
                                 ? private_security_descriptor(/*inherit=*/true)
                                 : unique_local());
  return create_folders(to_wide(path), security);
}

std::expected<void, std::string> replace_whole_file(const std::string& path,
                                                    std::string_view content) {
  static std::atomic<unsigned> counter{0};
  const std::wstring target = to_wide(path);
  // The move below would replace a link itself and a read-only file whatever its attribute
  // says; both are left as they are.
  if (const DWORD attributes = GetFileAttributesW(target.c_str());
      attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return std::unexpected(os_error_text(ERROR_CANT_ACCESS_FILE));
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return std::unexpected(os_error_text(ERROR_ACCESS_DENIED));
    }
  }
  const std::wstring temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(counter++) + L".tmp";
  NewObjectSecurity security(private_security_descriptor(/*inherit=*/false));
  unique_handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, security.get(), CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(last_os_error_text());
  const auto fail = [&](DWORD error) -> std::expected<void, std::string> {
    file.reset();
    DeleteFileW(temporary.c_str());
    return std::unexpected(os_error_text(error));
  };
  while (!content.empty()) {
    const DWORD chunk = static_cast<DWORD>(
        std::min<std::size_t>(content.size(), std::numeric_limits<DWORD>::max()));
    DWORD written = 0;
    if (!WriteFile(file.get(), content.data(), chunk, &written, nullptr)) {
      return fail(GetLastError());
    }
    content.remove_prefix(written);
  }
  if (!FlushFileBuffers(file.get())) return fail(GetLastError());
  file.reset();
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    return std::unexpected(os_error_text(error));
  }
  return {};
}

std::expected<std::wstring, DWORD> module_file_name() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return std::unexpected(GetLastError());
    // A full buffer means the name was cut short.
    if (length < name.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      name.resize(length);
      return name;
    }
    if (name.size() >= 32768) return std::unexpected(ERROR_INSUFFICIENT_BUFFER);
    name.resize(name.size() * 2);
  }
}

}  // namespace velto::platform
