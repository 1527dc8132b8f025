#pragma once

#include <windows.h>

#include <expected>
#include <string>
#include <utility>

#include "platform/windows/handles.hpp"

namespace velto::platform {

// "\\.\pipe\qova-velto-launcher-{user's SID}-{session id}": one channel per user and session.
std::expected<std::wstring, std::string> instance_pipe_name();

// "Local\{the pipe's last name part}": the mutex that decides which start is the launcher.
std::wstring instance_mutex_name(const std::wstring& pipe_name);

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

// A security descriptor owned by this user whose protected DACL grants this user, and nobody
// else, full access. The owner is set, not left to the token's default (an elevated token's is
// the Administrators group), for the second start's check of who made the names.
std::expected<PipeSecurity, std::string> instance_pipe_security();

// One server instance of the pipe: duplex, overlapped, message mode, remote clients refused;
// `first` adds FILE_FLAG_FIRST_PIPE_INSTANCE, which fails (access denied) while any instance
// exists. The error is the system's code.
std::expected<unique_handle, DWORD> create_instance_pipe(const std::wstring& name,
                                                         void* security_descriptor, bool first);

}  // namespace velto::platform
