#pragma once

// OsServices for unit tests: the file operations work on the real file system (tests build
// real folder trees in a temporary folder), with relative paths taken from `cwd`; the
// executable path, arguments, environment and registration are whatever the test sets.

#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/os.hpp"

namespace velto::testing {

inline std::string error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    const auto base = std::filesystem::temp_directory_path();
    std::random_device random;
    do {
      path_ = base / ("velto-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to `relative` (creating the folders on the way) and returns its path.
  std::filesystem::path write(const std::filesystem::path& relative,
                              std::string_view content = {}) const {
    auto file = path_ / relative;
    file.make_preferred();  // one separator throughout, as the system reports paths
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return file;
  }

 private:
  std::filesystem::path path_;
};

inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FakeOs : public platform::OsServices {
 public:
  std::vector<std::string> args;
  std::expected<std::string, std::string> exe =
      std::unexpected(std::string("No such file or directory (os error 2)"));
  std::map<std::string, std::string, std::less<>> env;
  std::string data_folder = ".";
  std::filesystem::path cwd = std::filesystem::current_path();
  bool canonical_available = true;
  std::expected<std::string, std::string> registration = std::string("TEST");
  // The host's own separator, so that the real file system understands the joined paths.
  char separator = static_cast<char>(std::filesystem::path::preferred_separator);

  // What the code under test asked for.
  mutable std::vector<std::string> registered;
  mutable std::vector<std::string> replaced;
  // The command line as another process would read it once blank_arguments ran.
  mutable std::optional<std::vector<std::string>> shown_args;

  std::vector<std::string> arguments() const override { return args; }
  void blank_arguments(std::span<const platform::ArgumentSecret> secrets) const override {
    shown_args = args;
    for (const auto& secret : secrets) {
      (*shown_args).at(secret.index).replace(secret.offset, secret.length, secret.length, '*');
    }
  }
  std::expected<std::string, std::string> executable_path() const override { return exe; }
  std::optional<std::string> environment_variable(std::string_view name) const override {
    const auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  }
  std::string local_data_folder() const override { return data_folder; }
  char path_separator() const override { return separator; }

  bool path_exists(const std::string& path) const override {
    std::error_code error;
    return std::filesystem::exists(resolve(path), error);
  }
  std::optional<std::string> canonical_path(const std::string& path) const override {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(resolve(path), error);
    if (!canonical_available || error) return std::nullopt;
    return canonical.string();
  }
  std::expected<std::string, std::string> read_file(const std::string& path) const override {
    std::error_code error;
    if (!std::filesystem::is_regular_file(resolve(path), error))
      return std::unexpected(
          error_text(error ? error : std::make_error_code(std::errc::no_such_file_or_directory)));
    return read_whole_file(resolve(path));
  }
  std::expected<void, std::string> create_directories(const std::string& path) const override {
    std::error_code error;
    std::filesystem::create_directories(resolve(path), error);
    if (error) return std::unexpected(error_text(error));
    return {};
  }
  std::expected<void, std::string> replace_file(const std::string& path,
                                                std::string_view content) const override {
    replaced.push_back(path);
    const auto target = resolve(path);
    std::error_code status_error;
    if (std::filesystem::is_symlink(target, status_error)) {
      return std::unexpected(
          error_text(std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    if (std::filesystem::is_regular_file(target, status_error) &&
        (std::filesystem::status(target, status_error).permissions() &
         std::filesystem::perms::owner_write) == std::filesystem::perms::none) {
      return std::unexpected(error_text(std::make_error_code(std::errc::permission_denied)));
    }
    auto temporary = target;
    temporary += ".new";
    std::ofstream(temporary, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return std::unexpected(error_text(error));
    }
    return {};
  }
  // Ownership is the real backends' concern (their own tests); here a folder others may write
  // is made private.
  std::expected<bool, std::string> secure_private_folder(const std::string& path) const override {
    namespace fs = std::filesystem;
    std::error_code error;
    const auto status = fs::status(resolve(path), error);
    if (!fs::is_directory(status)) return false;
    if ((status.permissions() & (fs::perms::group_write | fs::perms::others_write)) ==
        fs::perms::none) {
      return false;
    }
    fs::permissions(resolve(path), fs::perms::owner_all, error);
    if (error) return std::unexpected(error_text(error));
    return true;
  }
  bool is_symbolic_link(const std::string& path) const override {
    std::error_code error;
    return std::filesystem::is_symlink(resolve(path), error);
  }
  std::expected<std::string, std::string> register_launch_protocol(
      const std::string& exe_text) const override {
    registered.push_back(exe_text);
    return registration;
  }

 private:
  std::filesystem::path resolve(const std::string& path) const {
    const std::filesystem::path given(path);
    return given.is_absolute() ? given : cwd / given;
  }
};

}  // namespace velto::testing
