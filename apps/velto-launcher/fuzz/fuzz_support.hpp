#pragma once

// Shared pieces of the fuzz targets: a hard check that survives NDEBUG, a diagnostic-line
// recorder, and an OsServices that records every file the code under test tries to read.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_os.hpp"
#include "platform/os.hpp"

namespace velto::fuzz {

// Prints `what` and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

inline void check(bool condition, std::string_view what, std::string_view detail = {}) {
  if (!condition) fail(what, detail);
}

// The fuzz input as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every NUL byte (an argument list); the pieces may be empty.
std::vector<std::string> split_at_nul(std::string_view text);

// Collects every diagnostic line while it lives.
class LineRecorder {
 public:
  LineRecorder();
  ~LineRecorder();
  LineRecorder(const LineRecorder&) = delete;
  LineRecorder& operator=(const LineRecorder&) = delete;

  std::vector<std::string> lines;
};

// Answers file reads from nothing but records their paths; `readable` decides whether a read
// succeeds (with `content`).
class RecordingOs final : public testing::FakeOs {
 public:
  explicit RecordingOs(char path_separator) { separator = path_separator; }
  std::expected<std::string, std::string> read_file(const std::string& path) const override {
    reads.push_back(path);
    if (!readable) return std::unexpected("No such file or directory (os error 2)");
    return content;
  }

  bool readable = true;
  std::string content = "body";
  mutable std::vector<std::string> reads;
};

}  // namespace velto::fuzz
