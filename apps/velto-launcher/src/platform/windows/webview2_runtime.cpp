#include "platform/windows/webview2_runtime.hpp"

#include <shlobj.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "platform/windows/files.hpp"
#include "platform/windows/handles.hpp"
#include "platform/windows/registry.hpp"
#include "platform/windows/webview2_error.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

// The Evergreen runtime's client id under EdgeUpdate, where installers record it.
constexpr wchar_t kRuntimeClientId[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Names a Fixed Version runtime folder for one program (value named by its file name) or for
// all ("*"), in HKLM and in HKCU.
constexpr wchar_t kFolderPolicyKey[] =
    L"Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";
constexpr wchar_t kFolderVariable[] = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// The runtime's client library inside a runtime version folder (this program is 64-bit).
constexpr wchar_t kClientLibrary[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// The runtime's own client entry behind CreateCoreWebView2EnvironmentWithOptions: it takes
// "check for a running instance", the runtime kind, the user-data folder, the options and the
// completion handler.
using RuntimeClientEntry = HRESULT(STDAPICALLTYPE*)(int check_running_instance, int runtime_kind,
                                                    PCWSTR user_data_folder, IUnknown* options,
                                                    IUnknown* handler);
constexpr int kEvergreenRuntime = 0;
constexpr int kFixedVersionRuntime = 1;

std::wstring folder_of(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring file_name_of(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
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

std::wstring known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::wstring folder;
  if (SHGetKnownFolderPath(id, 0, nullptr, &raw) == S_OK && raw != nullptr) folder = raw;
  CoTaskMemFree(raw);
  return folder;
}

using Version = std::array<unsigned, 4>;

// "a.b.c.d" as four numbers; nothing when the text is not of that form.
std::optional<Version> version_numbers(std::wstring_view text) {
  Version parts{};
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

bool too_old(const Version& version) {
  static const Version minimum = *version_numbers(kWebView2MinimumRuntime);
  return version < minimum;
}

std::string too_old_error(const std::wstring& version) {
  return "WebView2 runtime " + from_wide(version) + " is too old: version " +
         from_wide(kWebView2MinimumRuntime) + " or newer is needed";
}

// The file version a library's version resource states; nothing when it has none.
std::optional<std::wstring> file_version(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
      info == nullptr || length < sizeof *info) {
    return std::nullopt;
  }
  return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." +
         std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
         std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." +
         std::to_wstring(LOWORD(info->dwFileVersionLS));
}

bool is_absolute_folder(const std::wstring& path) {
  const bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/') &&
                     ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
  const bool unc = path.starts_with(L"\\\\");
  return drive || unc;
}

bool contains_ignoring_case(std::wstring text, std::wstring part) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  CharLowerBuffW(part.data(), static_cast<DWORD>(part.size()));
  return text.find(part) != std::wstring::npos;
}

// A runtime's client library and how to start it.
struct RuntimeClient {
  std::wstring library;
  int kind;
};

using ClientSearch = std::expected<RuntimeClient, std::string>;

// A Fixed Version runtime folder named by the environment or a policy.
struct NamedFolder {
  std::wstring folder;
  std::string source;  // what named it, as the error says
};

std::optional<std::wstring> environment_text(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);
  }
  return std::nullopt;
}

// The folder the environment or a policy names, in the loader's order; an empty one names
// none. `looked` gathers what was looked at, for the error when nothing is found at all.
std::optional<NamedFolder> named_runtime_folder(const RuntimeSearch& search,
                                                std::vector<std::string>& looked) {
  if (search.elevated) {
    looked.emplace_back(std::string(from_wide(kFolderVariable)) + " (ignored: elevated)");
  } else if (auto folder = environment_text(kFolderVariable); folder && !folder->empty()) {
    return NamedFolder{*folder, from_wide(kFolderVariable)};
  } else {
    looked.emplace_back(std::string(from_wide(kFolderVariable)) + " (not set)");
  }

  const std::wstring program_name = file_name_of(search.program);
  struct PolicyRoot {
    HKEY root;
    const char* name;
    bool user_writable;
  };
  const PolicyRoot roots[] = {{HKEY_LOCAL_MACHINE, "HKLM", false},
                              {HKEY_CURRENT_USER, "HKCU", true}};
  for (const PolicyRoot& root : roots) {
    const std::string place = std::string(root.name) + "\\" + from_wide(kFolderPolicyKey);
    if (root.user_writable && search.elevated) {
      looked.push_back(place + " (ignored: elevated)");
      continue;
    }
    std::vector<std::wstring> names;
    if (!program_name.empty()) names.push_back(program_name);
    names.emplace_back(L"*");
    std::string asked;
    for (const std::wstring& name : names) {
      if (auto folder = read_registry_text(root.root, 0, kFolderPolicyKey, name);
          folder && !folder->empty()) {
        return NamedFolder{*folder, place + " \"" + from_wide(name) + "\""};
      }
      asked += (asked.empty() ? "" : " or ") + ("\"" + from_wide(name) + "\"");
    }
    looked.push_back(place + " (no " + asked + ")");
  }
  return std::nullopt;
}

// The client library of the Fixed Version runtime in `named`: the only one tried, as the
// loader tries nothing else once a folder is named.
ClientSearch fixed_runtime_client(const NamedFolder& named, const std::wstring& program) {
  std::wstring folder = named.folder;
  if (!is_absolute_folder(folder)) {
    // Relative folders are relative to the program's own folder, as the loader takes them.
    folder = folder_of(program) + L"\\" + folder;
  }
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  const std::string where = named.source + " names " + from_wide(folder);
  if (contains_ignoring_case(folder + L"\\", L"\\Edge\\Application\\")) {
    // The loader refuses a Microsoft Edge browser folder (ERROR_NOT_SUPPORTED).
    return std::unexpected(std::string(kWebView2RuntimeNotFound) + ": " + where +
                           ", a Microsoft Edge browser folder, which cannot host WebView2");
  }
  const std::wstring library = folder + L"\\" + kClientLibrary;
  if (!is_file(library)) {
    return std::unexpected(std::string(kWebView2RuntimeNotFound) + ": " + where +
                           ", which holds no " + from_wide(kClientLibrary));
  }
  if (const auto version = file_version(library)) {
    if (const auto numbers = version_numbers(*version); numbers && too_old(*numbers)) {
      return std::unexpected(too_old_error(*version));
    }
  }
  return RuntimeClient{library, kFixedVersionRuntime};
}

// One place where installers record the Evergreen runtime.
struct InstallPlace {
  HKEY root;
  REGSAM view;
  const char* name;           // the EdgeUpdate key as regedit shows it
  const KNOWNFOLDERID* base;  // where that kind of install puts Microsoft\EdgeWebView
};

// Per-machine first (the 32-bit view, where the installer writes, then the 64-bit one), then
// per-user: the loader's order. HKCU\Software is one key in both views.
const InstallPlace kInstallPlaces[] = {
    {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate",
     &FOLDERID_ProgramFilesX86},
    {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, "HKLM\\SOFTWARE\\Microsoft\\EdgeUpdate",
     &FOLDERID_ProgramFilesX86},
    {HKEY_CURRENT_USER, 0, "HKCU\\Software\\Microsoft\\EdgeUpdate", &FOLDERID_LocalAppData},
};

// What one install place holds: a usable client library, or why not (for the error).
struct InstallFinding {
  std::optional<std::wstring> library;
  std::optional<std::wstring> too_old_version;
  std::string outcome;
};

InstallFinding look_at_install(const InstallPlace& place) {
  const std::wstring clients =
      std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + kRuntimeClientId;
  const std::wstring client_state =
      std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + kRuntimeClientId;
  auto version = read_registry_text(place.root, place.view, clients, L"pv");
  if (!version) version = read_registry_text(place.root, place.view, client_state, L"pv");
  // An uninstalled runtime may leave "0.0.0.0" behind.
  if (!version || version->empty() || *version == L"0.0.0.0") return {{}, {}, "none"};
  const auto numbers = version_numbers(*version);
  if (!numbers) return {{}, {}, "unreadable version \"" + from_wide(*version) + "\""};
  if (too_old(*numbers)) return {{}, *version, from_wide(*version) + ", too old"};

  std::vector<std::wstring> folders;
  // ClientState's "EBWebView" is the installed version's own folder.
  if (auto own = read_registry_text(place.root, place.view, client_state, L"EBWebView")) {
    folders.push_back(*own);
  }
  if (auto location = read_registry_text(place.root, place.view, clients, L"location")) {
    folders.push_back(*location + L"\\" + *version);
    folders.push_back(*location);
  }
  const std::wstring base = known_folder(*place.base);
  if (!base.empty()) {
    folders.push_back(base + L"\\Microsoft\\EdgeWebView\\Application\\" + *version);
  }
  for (const std::wstring& folder : folders) {
    if (folder.empty()) continue;
    const std::wstring library = folder + L"\\" + kClientLibrary;
    if (is_file(library)) return {library, {}, ""};
  }
  return {{}, {}, from_wide(*version) + " without " + from_wide(kClientLibrary)};
}

ClientSearch installed_runtime_client(std::vector<std::string>& looked) {
  std::optional<std::wstring> too_old_version;
  for (const InstallPlace& place : kInstallPlaces) {
    InstallFinding found = look_at_install(place);
    if (found.library) return RuntimeClient{*found.library, kEvergreenRuntime};
    if (found.too_old_version && !too_old_version) too_old_version = found.too_old_version;
    looked.push_back(std::string(place.name) + "\\Clients and ClientState\\" +
                     from_wide(kRuntimeClientId) + " (" + found.outcome + ")");
  }
  if (too_old_version) return std::unexpected(too_old_error(*too_old_version));
  std::string error = std::string(kWebView2RuntimeNotFound) + ": looked at ";
  for (std::size_t index = 0; index < looked.size(); ++index) {
    error += (index == 0 ? "" : "; ") + looked[index];
  }
  return std::unexpected(std::move(error));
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

std::expected<EnvironmentStarter, std::string> start_with_loader(const std::wstring& loader) {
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
        // No browser folder: the loader finds the runtime itself, overrides included.
        return create(nullptr, folder.c_str(), options, handler);
      });
}

std::expected<EnvironmentStarter, std::string> start_with_client(const RuntimeClient& client) {
  auto entry = load_entry(client.library, "CreateWebViewEnvironmentWithOptionsInternal");
  if (!entry) return std::unexpected(entry.error());
  auto user_data = user_data_folder();
  if (!user_data) return std::unexpected(std::move(user_data.error()));
  const auto create = reinterpret_cast<RuntimeClientEntry>(reinterpret_cast<void (*)()>(*entry));
  return EnvironmentStarter(
      [create, kind = client.kind, user_data = std::move(*user_data)](
          wv2::ICoreWebView2EnvironmentOptions* options,
          wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        return create(1, kind, user_data.c_str(), options, handler);
      });
}

}  // namespace

bool process_is_elevated() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const unique_handle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD length = 0;
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &length) !=
             0 &&
         elevation.TokenIsElevated != 0;
}

std::expected<EnvironmentStarter, std::string> find_webview2_runtime(const RuntimeSearch& search) {
  std::vector<std::string> looked;
  if (!search.program.empty()) {
    const std::wstring loader = folder_of(search.program) + L"\\WebView2Loader.dll";
    if (is_file(loader)) return start_with_loader(loader);
    looked.push_back(from_wide(loader) + " (absent)");
  }
  const auto named = named_runtime_folder(search, looked);
  const ClientSearch client =
      named ? fixed_runtime_client(*named, search.program) : installed_runtime_client(looked);
  if (!client) return std::unexpected(client.error());
  return start_with_client(*client);
}

std::expected<EnvironmentStarter, std::string> find_webview2_runtime() {
  return find_webview2_runtime(module_file_name().value_or(std::wstring()));
}

std::expected<EnvironmentStarter, std::string> find_webview2_runtime(const std::wstring& program) {
  return find_webview2_runtime(RuntimeSearch{program, process_is_elevated()});
}

}  // namespace velto::platform
