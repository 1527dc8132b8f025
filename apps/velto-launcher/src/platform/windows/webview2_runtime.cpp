#include "platform/windows/webview2_runtime.hpp"

#include <shlobj.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "platform/windows/files.hpp"
#include "platform/windows/handles.hpp"
#include "platform/windows/webview2_error.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

// The Evergreen runtime's client id under EdgeUpdate, where installers record its version.
constexpr wchar_t kRuntimeClientKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The runtime's own client entry behind CreateCoreWebView2EnvironmentWithOptions: it takes
// "check for a running instance", the runtime kind (0: installed), the user-data folder, the
// options and the completion handler.
using RuntimeClientEntry = HRESULT(STDAPICALLTYPE*)(int check_running_instance, int runtime_kind,
                                                    PCWSTR user_data_folder, IUnknown* options,
                                                    IUnknown* handler);

std::wstring folder_of(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string last_error_text() {
  return webview2_error_text(HRESULT_FROM_WIN32(GetLastError()));
}

// Loaded modules stay loaded for the rest of the process: the runtime's objects live there.
std::expected<FARPROC, std::string> load_entry(const std::wstring& dll, const char* name) {
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return std::unexpected(last_error_text());
  FARPROC entry = GetProcAddress(module, name);
  if (entry == nullptr) return std::unexpected(last_error_text());
  return entry;
}

std::optional<std::wstring> registry_text(HKEY root, REGSAM view, const wchar_t* name) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(root, kRuntimeClientKey, 0, KEY_QUERY_VALUE | view, &raw) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  unique_hkey key(raw);
  DWORD bytes = 0;
  if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return std::nullopt;
  }
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

std::wstring known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::wstring folder;
  if (SHGetKnownFolderPath(id, 0, nullptr, &raw) == S_OK && raw != nullptr) folder = raw;
  CoTaskMemFree(raw);
  return folder;
}

// The oldest runtime this program accepts: the first stable release.
constexpr std::array<unsigned, 4> kOldestRuntime{86, 0, 616, 0};

// "a.b.c.d" as four numbers; nothing when the text is not of that form.
std::optional<std::array<unsigned, 4>> version_numbers(const std::wstring& text) {
  std::array<unsigned, 4> parts{};
  std::size_t at = 0;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    if (index > 0) {
      if (at >= text.size() || text[at] != L'.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    unsigned long value = 0;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9' && at - start < 9) {
      value = value * 10 + static_cast<unsigned long>(text[at] - L'0');
      ++at;
    }
    if (at == start) return std::nullopt;
    parts[index] = static_cast<unsigned>(value);
  }
  if (at != text.size()) return std::nullopt;
  return parts;
}

bool is_absolute_folder(const std::wstring& path) {
  const bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/') &&
                     ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
  const bool unc = path.starts_with(L"\\\\");
  return drive || unc;
}

struct Install {
  HKEY root;
  REGSAM view;
  const KNOWNFOLDERID* base;  // where that kind of install puts Microsoft\EdgeWebView
};

// The client library of an installed runtime, per-machine first, then per-user. The error names
// the version of an install that exists but is too old, or says plainly that none exists.
std::expected<std::wstring, std::string> installed_runtime_client() {
  const Install installs[] = {
      {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, &FOLDERID_ProgramFilesX86},
      {HKEY_CURRENT_USER, 0, &FOLDERID_LocalAppData},
  };
  std::optional<std::wstring> too_old;
  for (const Install& install : installs) {
    const auto version = registry_text(install.root, install.view, L"pv");
    if (!version || version->empty() || *version == L"0.0.0.0") continue;
    const auto numbers = version_numbers(*version);
    if (!numbers) continue;
    if (*numbers < kOldestRuntime) {
      too_old = *version;
      continue;
    }
    std::vector<std::wstring> folders;
    if (auto location = registry_text(install.root, install.view, L"location")) {
      folders.push_back(*location + L"\\" + *version);
      folders.push_back(*location);
    }
    const std::wstring base = known_folder(*install.base);
    if (!base.empty())
      folders.push_back(base + L"\\Microsoft\\EdgeWebView\\Application\\" + *version);
    for (const std::wstring& folder : folders) {
      const std::wstring client = folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
      if (is_file(client)) return client;
    }
  }
  if (too_old) {
    return std::unexpected("WebView2 runtime " + from_wide(*too_old) +
                           " is too old: version 86.0.616.0 or newer is needed");
  }
  return std::unexpected(std::string(kWebView2RuntimeNotFound));
}

// The engine's profile folder: in the user's own local application data, never beside the
// program, whose folder may be read-only (Program Files) or shared.
std::expected<std::wstring, std::string> user_data_folder() {
  const std::wstring base = known_folder(FOLDERID_LocalAppData);
  const std::wstring folder = base + L"\\qova-velto\\WebView2";
  if (base.empty() || !is_absolute_folder(base)) {
    return std::unexpected(std::string(
        "WebView2 user-data folder: the system gives no absolute local application-data folder"));
  }
  if (auto made = create_folder_tree(from_wide(folder), FolderSecurity::inherited); !made) {
    return std::unexpected("WebView2 user-data folder " + from_wide(folder) + ": " + made.error());
  }
  return folder;
}

}  // namespace

std::expected<EnvironmentStarter, std::string> find_webview2_runtime() {
  return find_webview2_runtime(module_file_name().value_or(std::wstring()));
}

std::expected<EnvironmentStarter, std::string> find_webview2_runtime(const std::wstring& program) {
  const std::wstring loader = folder_of(program) + L"\\WebView2Loader.dll";
  if (!program.empty() && is_file(loader)) {
    auto entry = load_entry(loader, "CreateCoreWebView2EnvironmentWithOptions");
    if (!entry) return std::unexpected(entry.error());
    auto user_data = user_data_folder();
    if (!user_data) return std::unexpected(std::move(user_data.error()));
    const auto create = reinterpret_cast<wv2::CreateEnvironmentWithOptionsFunction>(
        reinterpret_cast<void (*)()>(*entry));
    return EnvironmentStarter(
        [create, folder = std::move(*user_data)](
            wv2::ICoreWebView2EnvironmentOptions* options,
            wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
          // No browser folder: the loader finds the installed runtime itself.
          return create(nullptr, folder.c_str(), options, handler);
        });
  }

  const auto client = installed_runtime_client();
  if (!client) return std::unexpected(client.error());
  auto entry = load_entry(*client, "CreateWebViewEnvironmentWithOptionsInternal");
  if (!entry) return std::unexpected(entry.error());
  auto user_data = user_data_folder();
  if (!user_data) return std::unexpected(std::move(user_data.error()));
  const auto create = reinterpret_cast<RuntimeClientEntry>(reinterpret_cast<void (*)()>(*entry));
  return EnvironmentStarter(
      [create, user_data = std::move(*user_data)](
          wv2::ICoreWebView2EnvironmentOptions* options,
          wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        return create(1, 0, user_data.c_str(), options, handler);
      });
}

}  // namespace velto::platform
