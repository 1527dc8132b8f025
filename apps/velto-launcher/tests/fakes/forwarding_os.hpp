#pragma once

// A backend's real OsServices with some answers replaced: every call goes to the wrapped
// services unless a test's subclass overrides it.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/os.hpp"

namespace velto::testing {

class ForwardingOs : public platform::OsServices {
 public:
  explicit ForwardingOs(std::unique_ptr<platform::OsServices> real) : real_(std::move(real)) {}

  std::vector<std::string> arguments() const override { return real_->arguments(); }
  std::expected<std::string, std::string> executable_path() const override {
    return real_->executable_path();
  }
  std::optional<std::string> environment_variable(std::string_view name) const override {
    return real_->environment_variable(name);
  }
  std::string local_data_folder() const override { return real_->local_data_folder(); }
  char path_separator() const override { return real_->path_separator(); }
  bool path_exists(const std::string& path) const override { return real_->path_exists(path); }
  std::optional<std::string> canonical_path(const std::string& path) const override {
    return real_->canonical_path(path);
  }
  std::expected<std::string, std::string> read_file(const std::string& path) const override {
    return real_->read_file(path);
  }
  std::expected<void, std::string> create_directories(const std::string& path) const override {
    return real_->create_directories(path);
  }
  std::expected<void, std::string> replace_file(const std::string& path,
                                                std::string_view content) const override {
    return real_->replace_file(path, content);
  }
  std::expected<bool, std::string> secure_private_folder(const std::string& path) const override {
    return real_->secure_private_folder(path);
  }
  bool is_symbolic_link(const std::string& path) const override {
    return real_->is_symbolic_link(path);
  }
  std::expected<std::string, std::string> register_launch_protocol(
      const std::string& exe) const override {
    return real_->register_launch_protocol(exe);
  }

 private:
  std::unique_ptr<platform::OsServices> real_;
};

}  // namespace velto::testing
