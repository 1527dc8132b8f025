#pragma once

// Shared pieces of the fuzz targets: a hard check that survives NDEBUG and a diagnostic-line
// recorder. (Reads are recorded by the tests' RecordingOs, fakes/recording_os.hpp.)

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace velto::fuzz
