#pragma once

// The real Win32 services with a chosen executable path, and a capture of diagnostic lines.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/diagnostics.hpp"
#include "fakes/forwarding_os.hpp"
#include "platform/os.hpp"

namespace velto::testing {

// The real services, reporting a chosen executable path.
class ExeAt final : public ForwardingOs {
 public:
  explicit ExeAt(std::string exe)
      : ForwardingOs(platform::make_os_services(0, nullptr)), exe_(std::move(exe)) {}
  std::expected<std::string, std::string> executable_path() const override { return exe_; }

 private:
  std::string exe_;
};

class CaptureLines {
 public:
  CaptureLines()
      : previous_(set_diagnostic_sink([this](std::string_view line) { lines += line; })) {}
  ~CaptureLines() { set_diagnostic_sink(std::move(previous_)); }
  std::string lines;

 private:
  DiagnosticSink previous_;
};

}  // namespace velto::testing
