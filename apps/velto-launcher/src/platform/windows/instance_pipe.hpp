#pragma once

#include <windows.h>

#include <expected>
#include <string>
#include <utility>

#include "platform/windows/handles.hpp"

namespace velto::platform {

// "\\.\pipe\qova-velto-launcher-{user's SID}-{session id}": one channel per user and session.
std::expected<std::wstring, std::string> instance_pipe_name();

// Owns a security descriptor from LocalAlloc.
class PipeSecurity {
 public:
  explicit PipeSecurity(PSECURITY_DESCRIPTOR descriptor) : descriptor_(descriptor) {}
  PipeSecurity(PipeSecurity&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, nullptr)) {}
  PipeSecurity& operator=(PipeSecurity&&) = delete;
  ~PipeSecurity() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  PSECURITY_DESCRIPTOR get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_;
};

// A security descriptor whose protected DACL grants this user, and nobody else, full access.
std::expected<PipeSecurity, std::string> instance_pipe_security();

// One server instance of the pipe: duplex, overlapped, message mode, remote clients refused;
// `first` adds FILE_FLAG_FIRST_PIPE_INSTANCE, which fails (access denied) while any instance
// exists. The error is the system's code.
std::expected<unique_handle, DWORD> create_instance_pipe(const std::wstring& name,
                                                         void* security_descriptor, bool first);

// True when process `pid` runs as the current user.
bool is_this_users_process(DWORD pid);

}  // namespace velto::platform
