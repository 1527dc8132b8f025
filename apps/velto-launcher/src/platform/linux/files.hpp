#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

namespace velto::platform::linux_files {

// Owns one file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now and reports the error, which for a written file may be the first sign of one.
  int close();

 private:
  int fd_;
};

// Replaces `path` with `content` (file mode `mode`): the content goes to a private temporary
// file beside the target, reaches the disk, and only then takes the target's name, so readers
// and a crash see the old or the new content, never a part. Returns 0, or the errno of the
// step that failed (the temporary file is removed then). A file of the user's that holds just
// that content with that mode already is left as it is.
int replace_file_atomically(const std::string& path, std::string_view content, mode_t mode);

}  // namespace velto::platform::linux_files
