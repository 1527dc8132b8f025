#pragma once

// The one recording OsServices: remembers the path of every file read, and answers it with
// `answer` when a test sets one, otherwise as the wrapped services do (a backend's real
// services, or a FakeOs).

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_os.hpp"
#include "fakes/forwarding_os.hpp"
#include "platform/os.hpp"

namespace velto::testing {

class RecordingOs final : public ForwardingOs {
 public:
  using Answer = std::function<std::expected<std::string, std::string>(const std::string& path)>;

  explicit RecordingOs(std::unique_ptr<platform::OsServices> wrapped, Answer answer = {})
      : ForwardingOs(std::move(wrapped)), answer(std::move(answer)) {}

  std::expected<std::string, std::string> read_file(const std::string& path) const override {
    reads.push_back(path);
    return answer ? answer(path) : ForwardingOs::read_file(path);
  }

  Answer answer;
  mutable std::vector<std::string> reads;
};

// A FakeOs whose paths use `separator`, as a backend of that system would.
inline std::unique_ptr<FakeOs> fake_os_with_separator(char separator) {
  auto os = std::make_unique<FakeOs>();
  os->separator = separator;
  return os;
}

}  // namespace velto::testing
