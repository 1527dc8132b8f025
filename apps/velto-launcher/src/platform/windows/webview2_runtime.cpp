#include "platform/windows/webview2_runtime.hpp"

#include <shlobj.h>

#include <optional>
#include <vector>

#include "platform/windows/files.hpp"
#include "platform/windows/handles.hpp"
#include "platform/windows/webview2_error.hpp"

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

struct Install {
  HKEY root;
  REGSAM view;
  const KNOWNFOLDERID* base;  // where that kind of install puts Microsoft\EdgeWebView
};

// The client library of an installed runtime, per-machine first, then per-user.
std::optional<std::wstring> installed_runtime_client() {
  const Install installs[] = {
      {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, &FOLDERID_ProgramFilesX86},
      {HKEY_CURRENT_USER, 0, &FOLDERID_LocalAppData},
  };
  for (const Install& install : installs) {
    const auto version = registry_text(install.root, install.view, L"pv");
    if (!version || version->empty() || *version == L"0.0.0.0") continue;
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
  return std::nullopt;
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
    const auto create = reinterpret_cast<wv2::CreateEnvironmentWithOptionsFunction>(
        reinterpret_cast<void (*)()>(*entry));
    return EnvironmentStarter(
        [create](wv2::ICoreWebView2EnvironmentOptions* options,
                 wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
          // No browser folder and no user-data folder: the loader's and runtime's defaults.
          return create(nullptr, nullptr, options, handler);
        });
  }

  const auto client = installed_runtime_client();
  if (!client) return std::unexpected(std::string(kWebView2RuntimeNotFound));
  auto entry = load_entry(*client, "CreateWebViewEnvironmentWithOptionsInternal");
  if (!entry) return std::unexpected(entry.error());
  const auto create = reinterpret_cast<RuntimeClientEntry>(reinterpret_cast<void (*)()>(*entry));
  // The runtime's documented default user-data folder: "{program}.WebView2" beside the program.
  const std::wstring user_data = program + L".WebView2";
  return EnvironmentStarter(
      [create, user_data](
          wv2::ICoreWebView2EnvironmentOptions* options,
          wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        return create(1, 0, user_data.c_str(), options, handler);
      });
}

}  // namespace velto::platform
