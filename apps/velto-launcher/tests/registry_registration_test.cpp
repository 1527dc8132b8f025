#include "common/registry_registration.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_os.hpp"
#include "fakes/log_capture.hpp"
#include "main/protocol_registration.hpp"

namespace velto {
namespace {

// A registry that records every call in order and fails the n-th create or set on request.
class FakeRegistry final : public RegistryWriter {
 public:
  std::vector<std::string> calls;
  std::map<std::pair<std::string, std::string>, std::string> values;  // (key, name) -> data
  int fail_create_at = 0;  // 1-based call number; 0: never
  int fail_set_at = 0;
  RegistryStatus failure = 0;

  std::expected<std::unique_ptr<RegistryKey>, RegistryStatus> create_key(
      std::string_view path) override {
    calls.push_back("create " + std::string(path));
    if (++creates_ == fail_create_at) return std::unexpected(failure);
    return std::make_unique<Key>(*this, std::string(path));
  }

 private:
  class Key final : public RegistryKey {
   public:
    Key(FakeRegistry& registry, std::string path) : registry_(registry), path_(std::move(path)) {}
    ~Key() override { registry_.calls.push_back("close " + path_); }
    RegistryStatus set_string(std::optional<std::string_view> name,
                              std::string_view data) override {
      const std::string shown(name.value_or("(default)"));
      registry_.calls.push_back("set " + path_ + " " + shown);
      if (++registry_.sets_ == registry_.fail_set_at) return registry_.failure;
      registry_.values[{path_, shown}] = std::string(data);
      return 0;
    }

   private:
    FakeRegistry& registry_;
    std::string path_;
  };

  int creates_ = 0;
  int sets_ = 0;
};

class RegistryOs final : public testing::FakeOs {
 public:
  FakeRegistry& registry;
  explicit RegistryOs(FakeRegistry& r) : registry(r) {}
  std::expected<std::string, std::string> register_launch_protocol(
      const std::string& exe_text) const override {
    if (auto written = write_launch_protocol_entries(registry, exe_text); !written)
      return std::unexpected(written.error());
    return std::string("HKCU");
  }
};

constexpr std::string_view kRoot = "Software\\Classes\\qova-velto";
constexpr std::string_view kIcon = "Software\\Classes\\qova-velto\\DefaultIcon";
constexpr std::string_view kCommand = "Software\\Classes\\qova-velto\\shell\\open\\command";

TEST(RegistryRegistration, WritesFourValuesInOrderEachKeyOpenedAndClosedOnItsOwn) {
  FakeRegistry registry;
  ASSERT_TRUE(write_launch_protocol_entries(registry, "C:\\Program Files\\Velto\\velto.exe"));
  const std::string root(kRoot), icon(kIcon), command(kCommand);
  EXPECT_EQ(registry.calls,
            (std::vector<std::string>{
                "create " + root, "set " + root + " (default)", "close " + root, "create " + root,
                "set " + root + " URL Protocol", "close " + root, "create " + icon,
                "set " + icon + " (default)", "close " + icon, "create " + command,
                "set " + command + " (default)", "close " + command}));
  EXPECT_EQ((registry.values[{root, "(default)"}]), "URL:QOVA Velto Launch");
  EXPECT_EQ((registry.values[{root, "URL Protocol"}]), "");
  // The icon path is unquoted even with spaces; the command quotes both the path and %1.
  EXPECT_EQ((registry.values[{icon, "(default)"}]), "C:\\Program Files\\Velto\\velto.exe,0");
  EXPECT_EQ((registry.values[{command, "(default)"}]),
            "\"C:\\Program Files\\Velto\\velto.exe\" \"%1\"");
}

TEST(RegistryRegistration, FailureStopsTheRemainingWritesAndNamesTheCall) {
  struct Case {
    int fail_create_at;
    int fail_set_at;
    RegistryStatus status;
    std::string expected;
    std::size_t calls;
  };
  const Case cases[] = {
      {0, 3, 5, "RegSetValueExW('Software\\Classes\\qova-velto\\DefaultIcon', (default)) -> 5", 9},
      {0, 2, 5, "RegSetValueExW('Software\\Classes\\qova-velto', URL Protocol) -> 5", 6},
      {4, 0, 2, "RegCreateKeyExW('Software\\Classes\\qova-velto\\shell\\open\\command') -> 2", 10},
      // Statuses are signed decimal.
      {1, 0, -1073741790, "RegCreateKeyExW('Software\\Classes\\qova-velto') -> -1073741790", 1},
  };
  for (const Case& c : cases) {
    FakeRegistry registry;
    registry.fail_create_at = c.fail_create_at;
    registry.fail_set_at = c.fail_set_at;
    registry.failure = c.status;
    const auto written = write_launch_protocol_entries(registry, "C:\\app.exe");
    ASSERT_FALSE(written) << c.expected;
    EXPECT_EQ(written.error(), c.expected);
    // The failing key is still closed; nothing after it is touched.
    EXPECT_EQ(registry.calls.size(), c.calls) << c.expected;
  }
}

TEST(RegistryRegistration, StartupLineForAFailedIconEntry) {
  FakeRegistry registry;
  registry.fail_set_at = 3;
  registry.failure = 5;
  RegistryOs os(registry);
  os.exe = std::string("\\\\?\\C:\\dir\\app.exe");
  testing::LogCapture log;
  register_protocol(os);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "[QOVA Velto] protocol registration failed: RegSetValueExW("
                           "'Software\\Classes\\qova-velto\\DefaultIcon', (default)) -> 5\n"}));
  EXPECT_FALSE(registry.values.contains({std::string(kCommand), "(default)"}));
}

TEST(RegistryRegistration, ExtendedLengthPathIsRegisteredWithoutItsPrefix) {
  FakeRegistry registry;
  RegistryOs os(registry);
  os.exe = std::string("\\\\?\\C:\\dir\\app.exe");
  testing::LogCapture log;
  register_protocol(os);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "[QOVA Velto] qova-velto:// -> C:\\dir\\app.exe (HKCU, self-registered)\n"}));
  EXPECT_EQ((registry.values[{std::string(kIcon), "(default)"}]), "C:\\dir\\app.exe,0");
  EXPECT_EQ((registry.values[{std::string(kCommand), "(default)"}]), "\"C:\\dir\\app.exe\" \"%1\"");
}

}  // namespace
}  // namespace velto
