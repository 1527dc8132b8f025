#include "pages/refusal_lines.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fakes/log_capture.hpp"

namespace velto {
namespace {

using platform::NavigationDecision;
using platform::Power;
using Strings = std::vector<std::string>;

constexpr Power kEveryPower[] = {
    Power::geolocation,
    Power::camera,
    Power::microphone,
    Power::screen_capture,
    Power::notifications,
    Power::clipboard_read,
    Power::midi,
    Power::device_info,
    Power::storage_access,
    Power::pointer_lock,
    Power::media_key_system,
    Power::file_system_access,
    Power::fullscreen,
    Power::print,
    Power::other,
};

TEST(RefusalLines, EveryPowerHasItsOwnName) {
  struct Case {
    Power power;
    std::string_view name;
  };
  constexpr Case cases[] = {
      {Power::geolocation, "geolocation"},
      {Power::camera, "camera"},
      {Power::microphone, "microphone"},
      {Power::screen_capture, "screen capture"},
      {Power::notifications, "notifications"},
      {Power::clipboard_read, "clipboard read"},
      {Power::midi, "MIDI"},
      {Power::device_info, "device info"},
      {Power::storage_access, "storage access"},
      {Power::pointer_lock, "pointer lock"},
      {Power::media_key_system, "media key systems"},
      {Power::file_system_access, "file-system access"},
      {Power::fullscreen, "fullscreen"},
      {Power::print, "print"},
      {Power::other, "an unknown permission"},
  };
  std::set<std::string_view> names;
  for (const Case& c : cases) {
    EXPECT_EQ(power_name(c.power), c.name);
    names.insert(power_name(c.power));
  }
  EXPECT_EQ(names.size(), std::size(kEveryPower));
  EXPECT_EQ(power_name(static_cast<Power>(200)), "an unknown permission");
}

TEST(RefusalLines, FramesShowWebAndInlineDocumentsOnly) {
  struct Case {
    std::string_view url;
    NavigationDecision decision;
  };
  constexpr Case cases[] = {
      {"http://127.0.0.1:8000/frame.html", NavigationDecision::allow},
      {"https://example.org/", NavigationDecision::allow},
      {"about:blank", NavigationDecision::allow},
      {"about:srcdoc", NavigationDecision::allow},
      {"data:text/html,<p>x</p>", NavigationDecision::allow},
      {"blob:http://127.0.0.1:8000/6f1c", NavigationDecision::allow},
      {"mailto:someone@example.org", NavigationDecision::cancel},
      {"MAILTO:someone@example.org", NavigationDecision::cancel},
      {"tel:+15550100", NavigationDecision::cancel},
      {"javascript:alert(1)", NavigationDecision::cancel},
      {"file:///etc/passwd", NavigationDecision::cancel},
      {"velto://localhost/index.html", NavigationDecision::cancel},
      {"velto:", NavigationDecision::cancel},
      {"qova-velto://launch?api=https://attacker.example", NavigationDecision::cancel},
      {"ms-settings:privacy", NavigationDecision::cancel},
      {"ftp://example.org/", NavigationDecision::cancel},
      {"HTTP://example.org/", NavigationDecision::cancel},  // byte for byte
      {" https://example.org/", NavigationDecision::cancel},
      {"http:/example.org", NavigationDecision::cancel},
      {"about", NavigationDecision::cancel},
      {"", NavigationDecision::cancel},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::web_frame_decision(c.url), c.decision) << c.url;
}

TEST(RefusalLines, OneLinePerPowerPerDocumentAndANewDocumentStartsAfresh) {
  testing::LogCapture log;
  platform::WebViewSettings settings;
  report_refusals(settings, "page 3");
  ASSERT_TRUE(settings.on_power_refused && settings.on_certificate_error);

  // A looping page: a thousand asks of each of two kinds give one line each.
  for (int i = 0; i < 1000; ++i) {
    settings.on_power_refused(Power::geolocation, 1);
    settings.on_power_refused(Power::notifications, 1);
  }
  settings.on_power_refused(Power::camera, 1);
  // The next document may ask again, once.
  settings.on_power_refused(Power::geolocation, 2);
  settings.on_power_refused(Power::geolocation, 2);
  // A late ask of the replaced document neither writes nor resets the current one.
  settings.on_power_refused(Power::notifications, 1);
  settings.on_power_refused(Power::geolocation, 2);
  // A kind no table knows is named as such.
  settings.on_power_refused(static_cast<Power>(77), 2);
  settings.on_power_refused(Power::other, 2);
  EXPECT_EQ(log.lines, (Strings{"[QOVA Velto] page 3 asked for geolocation: refused\n",
                                "[QOVA Velto] page 3 asked for notifications: refused\n",
                                "[QOVA Velto] page 3 asked for camera: refused\n",
                                "[QOVA Velto] page 3 asked for geolocation: refused\n",
                                "[QOVA Velto] page 3 asked for an unknown permission: refused\n"}));
}

TEST(RefusalLines, EveryKindOnceInTheFirstDocument) {
  testing::LogCapture log;
  platform::WebViewSettings settings;
  report_refusals(settings, "shell");
  for (int round = 0; round < 3; ++round) {
    for (const Power power : kEveryPower) settings.on_power_refused(power, 0);
  }
  Strings expected;
  for (const Power power : kEveryPower) {
    expected.push_back("[QOVA Velto] shell asked for " + std::string(power_name(power)) +
                       ": refused\n");
  }
  EXPECT_EQ(log.lines, expected);
}

TEST(RefusalLines, EachViewKeepsItsOwnMemory) {
  testing::LogCapture log;
  platform::WebViewSettings first, second;
  report_refusals(first, "page 1");
  report_refusals(second, "page 2");
  first.on_power_refused(Power::pointer_lock, 4);
  second.on_power_refused(Power::pointer_lock, 4);
  first.on_power_refused(Power::pointer_lock, 4);
  EXPECT_EQ(log.lines, (Strings{"[QOVA Velto] page 1 asked for pointer lock: refused\n",
                                "[QOVA Velto] page 2 asked for pointer lock: refused\n"}));
}

TEST(RefusalLines, CertificateErrorsNameTheHostAsOutsideText) {
  testing::LogCapture log;
  platform::WebViewSettings settings;
  report_refusals(settings, "page 2");
  settings.on_certificate_error("127.0.0.1");
  settings.on_certificate_error("evil.example\n[QOVA Velto] forged");
  EXPECT_EQ(log.lines,
            (Strings{"[QOVA Velto] page 2 certificate error for '127.0.0.1': load failed\n",
                     "[QOVA Velto] page 2 certificate error for "
                     "'evil.example\\x0A[QOVA Velto] forged': load failed\n"}));
}

}  // namespace
}  // namespace velto
