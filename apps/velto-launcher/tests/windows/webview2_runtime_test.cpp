// Finding the WebView2 runtime without a loader beside the program, as Microsoft's loader does:
// the environment variable, the BrowserExecutableFolder policy, per-machine and per-user
// installs, and the oldest runtime accepted. Each case writes what it needs into this Wine
// prefix's registry and environment and puts everything back afterwards.

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <expected>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/webview2_com.hpp"
#include "platform/windows/webview2_runtime.hpp"
#include "platform/windows/wide_text.hpp"
#include "process.hpp"

namespace velto {
namespace {

using namespace platform::wv2;

constexpr wchar_t kVariable[] = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
constexpr wchar_t kPolicyKey[] =
    L"Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";
constexpr wchar_t kClients[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kClientState[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kLibrary[] = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr wchar_t kCallRecord[] = L"VELTO_FAKE_WEBVIEW2_CLIENT";

std::optional<std::wstring> variable(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  if (length == 0 || length >= 4096) return std::nullopt;
  return std::wstring(value, length);
}

std::wstring lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::wstring test_program_folder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

// A registry key written for one case. A key that did not exist goes again, with every parent
// created for it; one that existed gets its values back.
class ScopedKey {
 public:
  ScopedKey(HKEY root, REGSAM view, std::wstring path)
      : root_(root), view_(view), path_(std::move(path)) {
    for (std::size_t end = path_.find(L'\\'); created_.empty(); end = path_.find(L'\\', end + 1)) {
      const std::wstring prefix = path_.substr(0, end);
      HKEY probe = nullptr;
      if (RegOpenKeyExW(root_, prefix.c_str(), 0, KEY_READ | view_, &probe) != ERROR_SUCCESS) {
        created_ = prefix;
      } else {
        RegCloseKey(probe);
      }
      if (end == std::wstring::npos) break;
    }
    EXPECT_EQ(RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
    if (created_.empty()) save_values();
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  ~ScopedKey() {
    if (created_.empty()) restore_values();
    RegCloseKey(key_);
    if (!created_.empty()) {
      const auto slash = created_.find_last_of(L'\\');
      HKEY parent = nullptr;
      if (slash == std::wstring::npos ||
          RegOpenKeyExW(root_, created_.substr(0, slash).c_str(), 0, KEY_ALL_ACCESS | view_,
                        &parent) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot remove " << platform::from_wide(created_);
        return;
      }
      EXPECT_EQ(RegDeleteTreeW(parent, created_.substr(slash + 1).c_str()), ERROR_SUCCESS);
      RegCloseKey(parent);
    }
  }

  void set(const std::wstring& name, const std::wstring& text) {
    EXPECT_EQ(
        RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
  }

 private:
  struct Value {
    std::wstring name;
    DWORD type;
    std::vector<BYTE> data;
  };
  std::vector<Value> read_values() const {
    std::vector<Value> values;
    for (DWORD index = 0;; ++index) {
      wchar_t name[16384];
      DWORD name_length = 16384;
      DWORD type = 0;
      DWORD bytes = 0;
      if (RegEnumValueW(key_, index, name, &name_length, nullptr, &type, nullptr, &bytes) !=
          ERROR_SUCCESS) {
        break;
      }
      Value value{std::wstring(name, name_length), type, std::vector<BYTE>(bytes)};
      RegQueryValueExW(key_, value.name.c_str(), nullptr, nullptr, value.data.data(), &bytes);
      values.push_back(std::move(value));
    }
    return values;
  }
  void save_values() { saved_ = read_values(); }
  void restore_values() {
    for (const Value& value : read_values()) RegDeleteValueW(key_, value.name.c_str());
    for (const Value& value : saved_) {
      RegSetValueExW(key_, value.name.c_str(), 0, value.type, value.data.data(),
                     static_cast<DWORD>(value.data.size()));
    }
  }

  HKEY root_;
  REGSAM view_;
  std::wstring path_;
  std::wstring created_;  // the outermost key this case created, if any
  HKEY key_ = nullptr;
  std::vector<Value> saved_;
};

// The process environment variable `name` for one case.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name), saved_(variable(name)) {
    SetEnvironmentVariableW(name, value);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() { SetEnvironmentVariableW(name_, saved_ ? saved_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> saved_;
};

// Where each kind of install is recorded.
enum class Place { kMachine32, kMachine64, kUser };

struct Root {
  HKEY root;
  REGSAM view;
};

Root root_of(Place place) {
  switch (place) {
    case Place::kMachine32:
      return {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY};
    case Place::kMachine64:
      return {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY};
    case Place::kUser:
      break;
  }
  return {HKEY_CURRENT_USER, 0};
}

// What one case sets up: runtime folders on disk, registry entries, the variable. The folders
// stay (a loaded library keeps its file); the registry and the variable are put back.
class Scene {
 public:
  explicit Scene(std::wstring root) : root_(std::move(root)) {}
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  // Keys go back in the reverse order of their writing: a later one may sit inside an earlier.
  ~Scene() {
    while (!keys_.empty()) keys_.pop_back();
  }

  // A runtime folder holding the stand-in client library (of a runtime too old when `old`).
  std::wstring runtime(const std::wstring& name, bool old = false) {
    const std::wstring folder = root_ + L"\\" + name;
    const std::wstring library = folder + kLibrary;
    const std::wstring library_folder = library.substr(0, library.find_last_of(L'\\'));
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, library_folder.c_str(), nullptr) == ERROR_SUCCESS ||
                  GetFileAttributesW(library_folder.c_str()) != INVALID_FILE_ATTRIBUTES,
              true);
    const std::wstring source = test_program_folder() +
                                (old ? L"\\fake_webview2_client_old" : L"\\fake_webview2_client") +
                                L"\\EmbeddedBrowserWebView.dll";
    EXPECT_TRUE(CopyFileW(source.c_str(), library.c_str(), FALSE) != 0 ||
                GetFileAttributesW(library.c_str()) != INVALID_FILE_ATTRIBUTES);
    return folder;
  }
  std::wstring empty_folder(const std::wstring& name) {
    const std::wstring folder = root_ + L"\\" + name;
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return folder;
  }
  const std::wstring& root() const { return root_; }

  void set_variable(const std::wstring& value) {
    variables_.push_back(std::make_unique<ScopedVariable>(kVariable, value.c_str()));
  }
  void policy(HKEY root, const std::wstring& name, const std::wstring& folder) {
    key(root, 0, kPolicyKey).set(name, folder);
  }
  // An install as EdgeUpdate records it: "pv" and "location" under Clients, the runtime in
  // "{location}\{version}", which is returned.
  std::wstring install(Place place, const std::wstring& version, const std::wstring& name) {
    const Root at = root_of(place);
    ScopedKey& clients = key(at.root, at.view, kClients);
    clients.set(L"pv", version);
    clients.set(L"location", root_ + L"\\" + name);
    return runtime(name + L"\\" + version);
  }
  ScopedKey& key(HKEY root, REGSAM view, const std::wstring& path) {
    keys_.push_back(std::make_unique<ScopedKey>(root, view, path));
    return *keys_.back();
  }

 private:
  std::wstring root_;
  std::vector<std::unique_ptr<ScopedVariable>> variables_;
  std::vector<std::unique_ptr<ScopedKey>> keys_;
};

// Options that answer the client library's QueryInterface and nothing more.
class BareOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return E_NOTIMPL;
  }
};

// Which client library the starter called, and as which kind of runtime.
struct Started {
  std::wstring library;
  int kind = -1;
};

std::optional<Started> start(const platform::EnvironmentStarter& starter) {
  SetEnvironmentVariableW(kCallRecord, nullptr);
  const auto options = com_ptr<ICoreWebView2EnvironmentOptions>::attach(new BareOptions());
  const auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [](HRESULT, ICoreWebView2Environment*) -> HRESULT { return S_OK; });
  // The stand-in answers "not supported" once it has checked what it was given.
  EXPECT_EQ(starter(options.get(), handler.get()), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  const auto record = variable(kCallRecord);
  if (!record) return std::nullopt;
  const auto bar = record->find(L'|');
  return Started{record->substr(bar + 1), std::stoi(record->substr(0, bar))};
}

class WebView2RuntimeSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"velto-runtime-search-" + std::to_wstring(GetCurrentProcessId());
    SHCreateDirectoryExW(nullptr, root_.c_str(), nullptr);
  }
  std::wstring root_;
};

constexpr int kInstalled = 0;
constexpr int kFixed = 1;

TEST_F(WebView2RuntimeSearch, FindsTheRuntimeTheLoaderWould) {
  struct Case {
    const char* name;
    bool elevated;
    // Sets the scene up and returns the folder whose client library must be started.
    std::function<std::wstring(Scene&)> arrange;
    int kind;
  };
  const Case cases[] = {
      {"the variable names a Fixed Version runtime", false,
       [](Scene& scene) {
         const auto fixed = scene.runtime(L"variable");
         scene.set_variable(fixed);
         return fixed;
       },
       kFixed},
      {"a relative variable is taken from the program's folder", false,
       [](Scene& scene) {
         const auto fixed = scene.runtime(L"app\\bundled runtime");
         scene.set_variable(L"bundled runtime\\");
         return fixed;
       },
       kFixed},
      {"the variable comes before policies and installs", false,
       [](Scene& scene) {
         const auto fixed = scene.runtime(L"first");
         scene.set_variable(fixed);
         scene.policy(HKEY_LOCAL_MACHINE, L"*", scene.runtime(L"policy"));
         scene.install(Place::kUser, L"120.0.2210.91", L"user");
         return fixed;
       },
       kFixed},
      {"the machine policy for this program", false,
       [](Scene& scene) {
         const auto fixed = scene.runtime(L"machine policy");
         scene.policy(HKEY_LOCAL_MACHINE, L"velto-launcher.exe", fixed);
         scene.install(Place::kMachine32, L"120.0.2210.91", L"machine");
         return fixed;
       },
       kFixed},
      {"the user policy for every program", false,
       [](Scene& scene) {
         const auto fixed = scene.runtime(L"user policy");
         scene.policy(HKEY_CURRENT_USER, L"*", fixed);
         return fixed;
       },
       kFixed},
      {"the machine policy comes before the user policy", false,
       [](Scene& scene) {
         const auto fixed = scene.runtime(L"machine wins");
         scene.policy(HKEY_LOCAL_MACHINE, L"*", fixed);
         scene.policy(HKEY_CURRENT_USER, L"velto-launcher.exe", scene.runtime(L"user loses"));
         return fixed;
       },
       kFixed},
      {"this program's own value comes before *", false,
       [](Scene& scene) {
         const auto fixed = scene.runtime(L"own value");
         scene.policy(HKEY_LOCAL_MACHINE, L"*", scene.runtime(L"star value"));
         scene.policy(HKEY_LOCAL_MACHINE, L"velto-launcher.exe", fixed);
         return fixed;
       },
       kFixed},
      {"elevated: the variable and the user policy are ignored, the machine policy is not", true,
       [](Scene& scene) {
         const auto fixed = scene.runtime(L"elevated machine policy");
         scene.set_variable(scene.runtime(L"elevated variable"));
         scene.policy(HKEY_CURRENT_USER, L"*", scene.runtime(L"elevated user policy"));
         scene.policy(HKEY_LOCAL_MACHINE, L"*", fixed);
         return fixed;
       },
       kFixed},
      {"a per-machine install in the 64-bit registry view", false,
       [](Scene& scene) { return scene.install(Place::kMachine64, L"120.0.2210.91", L"m64"); },
       kInstalled},
      {"per-machine comes before per-user", false,
       [](Scene& scene) {
         scene.install(Place::kUser, L"121.0.2277.83", L"user");
         return scene.install(Place::kMachine64, L"120.0.2210.91", L"machine");
       },
       kInstalled},
      {"ClientState names the installed version's folder", false,
       [](Scene& scene) {
         const auto installed = scene.runtime(L"client state folder");
         scene.key(HKEY_CURRENT_USER, 0, kClients).set(L"pv", L"120.0.2210.91");
         scene.key(HKEY_CURRENT_USER, 0, kClientState).set(L"EBWebView", installed);
         return installed;
       },
       kInstalled},
      {"ClientState alone records an install", false,
       [](Scene& scene) {
         const auto installed = scene.runtime(L"client state only");
         ScopedKey& state = scene.key(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, kClientState);
         state.set(L"pv", L"131.0.2903.146");
         state.set(L"EBWebView", installed);
         return installed;
       },
       kInstalled},
      {"a per-machine runtime too old is passed over for a per-user one", false,
       [](Scene& scene) {
         // The last runtime before the minimum, then the minimum itself.
         scene.install(Place::kMachine32, L"101.0.1210.53", L"old machine");
         return scene.install(Place::kUser, L"102.0.1245.22", L"newer user");
       },
       kInstalled},
  };
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const Case& row = cases[index];
    SCOPED_TRACE(row.name);
    std::wstring expected;
    std::expected<platform::EnvironmentStarter, std::string> found;
    {
      Scene scene(root_ + L"\\found " + std::to_wstring(index));
      expected = row.arrange(scene);
      found = platform::find_webview2_runtime(
          platform::RuntimeSearch{scene.root() + L"\\app\\velto-launcher.exe", row.elevated});
    }
    if (!found) {
      ADD_FAILURE() << found.error();
      continue;
    }
    const auto started = start(*found);
    if (!started) {
      ADD_FAILURE() << "the stand-in client was not called";
      continue;
    }
    EXPECT_EQ(lower(started->library), lower(expected + kLibrary));
    EXPECT_EQ(started->kind, row.kind);
  }
}

TEST_F(WebView2RuntimeSearch, RefusesWhatTheLoaderWouldRefuseAndSaysWhy) {
  struct Case {
    const char* name;
    bool elevated;
    std::function<void(Scene&)> arrange;
    std::vector<std::string> said;  // parts of the error, in order
  };
  const Case cases[] = {
      {"a named folder without the runtime is not passed over for an install",
       false,
       [](Scene& scene) {
         scene.set_variable(scene.empty_folder(L"no runtime"));
         scene.install(Place::kUser, L"120.0.2210.91", L"user");
       },
       {"WebView2 runtime not found: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names ",
        "\\no runtime, which holds no EBWebView\\x64\\EmbeddedBrowserWebView.dll"}},
      {"a Microsoft Edge browser folder",
       false,
       [](Scene& scene) {
         scene.policy(HKEY_CURRENT_USER, L"velto-launcher.exe",
                      scene.runtime(L"Microsoft\\Edge\\Application\\120.0.2210.91"));
       },
       {"WebView2 runtime not found: HKCU\\Software\\Policies\\Microsoft\\Edge\\WebView2\\"
        "BrowserExecutableFolder \"velto-launcher.exe\" names ",
        "\\Edge\\Application\\120.0.2210.91, a Microsoft Edge browser folder"}},
      {"a Fixed Version runtime too old",
       false,
       [](Scene& scene) { scene.set_variable(scene.runtime(L"old fixed", true)); },
       {"WebView2 runtime 91.0.864.71 is too old: version 102.0.1245.22 or newer is needed"}},
      {"only an install too old",
       false,
       [](Scene& scene) { scene.install(Place::kUser, L"91.0.864.71", L"user"); },
       {"WebView2 runtime 91.0.864.71 is too old: version 102.0.1245.22 or newer is needed"}},
      {"nothing anywhere: every place looked at is named",
       false,
       [](Scene& scene) {
         // An uninstalled runtime's leftover is no install.
         scene.install(Place::kMachine32, L"0.0.0.0", L"uninstalled");
       },
       {"WebView2 runtime not found: looked at ", "\\app\\WebView2Loader.dll (absent); ",
        "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (not set); ",
        "HKLM\\Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder (no "
        "\"velto-launcher.exe\" or \"*\"); ",
        "HKCU\\Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder (no "
        "\"velto-launcher.exe\" or \"*\"); ",
        "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients and ClientState\\"
        "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5} (none); ",
        "HKLM\\SOFTWARE\\Microsoft\\EdgeUpdate\\Clients and ClientState\\"
        "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5} (none); ",
        "HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients and ClientState\\"
        "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5} (none)"}},
      {"elevated, with only what the user may change",
       true,
       [](Scene& scene) {
         scene.set_variable(scene.runtime(L"variable"));
         scene.policy(HKEY_CURRENT_USER, L"*", scene.runtime(L"user policy"));
       },
       {"WebView2 runtime not found: looked at ",
        "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (ignored: elevated); ",
        "HKCU\\Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder (ignored: "
        "elevated); "}},
  };
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const Case& row = cases[index];
    SCOPED_TRACE(row.name);
    Scene scene(root_ + L"\\refused " + std::to_wstring(index));
    row.arrange(scene);
    const auto found = platform::find_webview2_runtime(
        platform::RuntimeSearch{scene.root() + L"\\app\\velto-launcher.exe", row.elevated});
    if (found) {
      ADD_FAILURE() << "a runtime was found";
      continue;
    }
    EXPECT_TRUE(found.error().starts_with(row.said.front())) << found.error();
    std::size_t at = 0;
    for (const std::string& part : row.said) {
      const std::size_t next = found.error().find(part, at);
      if (next == std::string::npos) {
        ADD_FAILURE() << "missing \"" << part << "\" in " << found.error();
        break;
      }
      at = next + part.size();
    }
  }
}

// The real program: its fatal line names every place looked at, and a runtime folder named by
// the machine policy is the one it starts (the stand-in answers "not supported").
TEST(WebView2Runtime, TheProgramStopsWithWhatItLookedAtOrStartsThePolicyRuntime) {
  const testing::WinTempDir temp;
  temp.write(L"web\\index.html", "<!doctype html><title>shell</title>");
  const std::wstring bin = temp.path() + L"\\bin";
  CreateDirectoryW(bin.c_str(), nullptr);
  const std::wstring exe = bin + L"\\velto-launcher.exe";
  ASSERT_TRUE(CopyFileW(testing::beside_this_executable(L"velto-launcher.exe").c_str(), exe.c_str(),
                        FALSE));
  const bool elevated = platform::process_is_elevated();  // the child has the same token
  testing::ProcessOptions options;
  options.working_folder = temp.path();
  options.extra_environment[kVariable] = temp.path() + L"\\no runtime here";

  const auto fatal_line = [&]() -> std::string {
    const auto result = testing::run_process(exe, L"velto-launcher.exe", options);
    if (!result) return "not started: " + result.error();
    EXPECT_NE(result->exit_code, 0u);
    const auto lines = testing::lines_of(result->standard_error);
    return lines.empty() ? std::string() : lines.back();
  };

  const std::string none = fatal_line();
  EXPECT_TRUE(none.starts_with("Failed to create WebView: WebView2 runtime not found")) << none;
  if (elevated) {
    EXPECT_NE(none.find("; WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (ignored: elevated); "),
              std::string::npos)
        << none;
    EXPECT_NE(none.find("\\bin\\WebView2Loader.dll (absent); "), std::string::npos) << none;
    EXPECT_TRUE(
        none.ends_with("HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients and ClientState\\"
                       "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5} (none)\n"))
        << none;
  } else {
    EXPECT_NE(none.find("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names "), std::string::npos) << none;
  }

  {
    options.extra_environment.erase(kVariable);
    Scene scene(temp.path() + L"\\scene");
    scene.policy(HKEY_LOCAL_MACHINE, L"velto-launcher.exe", scene.runtime(L"fixed"));
    const std::string started = fatal_line();
    EXPECT_TRUE(started.starts_with("Failed to create WebView: WebView2 error: 0x80070032"))
        << started;
  }
}

TEST(WebView2Runtime, NoRuntimeIsSaidPlainly) {
  // Neither a loader beside the test program nor a runtime exists in this prefix.
  const auto runtime = platform::find_webview2_runtime();
  ASSERT_FALSE(runtime.has_value());
  EXPECT_TRUE(runtime.error().starts_with(platform::kWebView2RuntimeNotFound)) << runtime.error();
}

}  // namespace
}  // namespace velto
