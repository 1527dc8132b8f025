#include "process.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <utility>

#include "platform/windows/files.hpp"
#include "platform/windows/handles.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::testing {
namespace {

std::string read_all(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

platform::unique_handle inheritable_file(const std::wstring& path, DWORD access,
                                         DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return platform::unique_handle(CreateFileW(path.c_str(), access,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Sets variables for the lifetime of the object (children inherit them), then restores them.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::map<std::wstring, std::wstring>& variables) {
    for (const auto& [name, value] : variables) {
      std::wstring old(32768, L'\0');
      const DWORD length = GetEnvironmentVariableW(name.c_str(), old.data(), 32768);
      if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        saved_.emplace_back(name, std::nullopt);
      } else {
        old.resize(length);
        saved_.emplace_back(name, old);
      }
      SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }
  }

 private:
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

}  // namespace

WinTempDir::WinTempDir() {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  std::random_device random;
  std::wstring candidate;
  do {
    candidate = std::wstring(base, length) + L"velto-win-test-" + std::to_wstring(random());
  } while (!CreateDirectoryW(candidate.c_str(), nullptr));
  // Name it as the system does (long names, final casing) so expectations can be exact.
  const auto final_name = platform::final_path_name(platform::from_wide(candidate));
  path_ = final_name ? platform::to_wide(*final_name) : candidate;
  if (path_.starts_with(L"\\\\?\\")) path_.erase(0, 4);
}

WinTempDir::~WinTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(path_), ignored);
}

std::string WinTempDir::utf8() const {
  return platform::from_wide(path_);
}

std::wstring WinTempDir::write(const std::wstring& relative, const std::string& content) const {
  const std::filesystem::path file = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
  return file.wstring();
}

std::expected<ProcessResult, std::string> run_process(const std::wstring& exe,
                                                      const std::wstring& command_line,
                                                      const ProcessOptions& options) {
  const WinTempDir streams;
  const std::wstring out_path = streams.path() + L"\\stdout";
  const std::wstring err_path = streams.path() + L"\\stderr";
  {
    const auto input = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const auto output = inheritable_file(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    const auto error = inheritable_file(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    if (!input || !output || !error) return std::unexpected(std::string("cannot open streams"));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    startup.hStdError = options.give_standard_error ? error.get() : nullptr;
    PROCESS_INFORMATION info{};
    std::wstring mutable_line = command_line;
    const ScopedEnvironment environment(options.extra_environment);
    if (!CreateProcessW(exe.c_str(), mutable_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        options.working_folder.empty() ? nullptr : options.working_folder.c_str(),
                        &startup, &info)) {
      return std::unexpected("CreateProcessW failed: " + std::to_string(GetLastError()));
    }
    const platform::unique_handle process(info.hProcess);
    const platform::unique_handle thread(info.hThread);
    const HANDLE waits[] = {process.get(), options.terminate_on};
    const DWORD woke = WaitForMultipleObjects(options.terminate_on != nullptr ? 2 : 1, waits, FALSE,
                                              static_cast<DWORD>(options.timeout.count()));
    if (woke != WAIT_OBJECT_0) {
      TerminateProcess(process.get(), 99);
      WaitForSingleObject(process.get(), INFINITE);
      if (woke != WAIT_OBJECT_0 + 1) {
        return std::unexpected(std::string("the child did not end in time"));
      }
    }
    ProcessResult result;
    GetExitCodeProcess(process.get(), &result.exit_code);
    result.standard_output = read_all(out_path);
    result.standard_error = read_all(err_path);
    return result;
  }
}

std::wstring this_executable() {
  std::wstring name(32768, L'\0');
  name.resize(GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
  return name;
}

std::wstring beside_this_executable(const std::wstring& name) {
  const std::wstring self = this_executable();
  return self.substr(0, self.find_last_of(L'\\') + 1) + name;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, stop - start));
    start = stop;
  }
  return lines;
}

}  // namespace velto::testing
