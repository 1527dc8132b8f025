#include "shell/shell_view_guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/log_capture.hpp"

namespace velto {
namespace {

using platform::NavigationDecision;
using Strings = std::vector<std::string>;

TEST(ShellViewGuard, OnlyTheShellsOwnSchemeAndHostAreShown) {
  struct Case {
    std::string_view url;
    bool shown;
  };
  constexpr Case cases[] = {
      {"velto://localhost/", true},
      {"velto://localhost/?api=http://127.0.0.1:4000&token=x", true},
      {"velto://localhost/js/app.js#top", true},
      {"velto://localhost", false},  // the start URL always has its path
      {"velto://localhost.evil.example/", false},
      {"velto://localhost@evil.example/", false},
      {"velto://other/", false},
      {"VELTO://localhost/", false},
      {"https://velto.invalid/", false},  // a backend's substitute is translated before asking
      {"http://127.0.0.1:8000/", false},
      {"about:blank", false},
      {"about:srcdoc", false},
      {"data:text/html,x", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_may_show(c.url), c.shown) << c.url;
}

TEST(ShellViewGuard, CancelsForeignNavigationsAndNewWindowsWithOneLineEach) {
  testing::LogCapture log;
  platform::WebViewSettings settings;
  guard_shell_view(settings);
  ASSERT_TRUE(settings.on_navigation && settings.on_new_window && settings.on_download_refused);

  EXPECT_EQ(settings.on_navigation("velto://localhost/index.html"), NavigationDecision::allow);
  EXPECT_EQ(settings.on_navigation("http://127.0.0.1:8000/impostor.html"),
            NavigationDecision::cancel);
  EXPECT_EQ(settings.on_navigation("data:text/html,<script>1</script>"),
            NavigationDecision::cancel);
  settings.on_new_window("https://example.org/");
  settings.on_download_refused("velto://localhost/big.bin");
  settings.on_navigation("https://x.example/\n[QOVA Velto] forged?token=QV-secret");
  EXPECT_EQ(log.lines,
            (Strings{"[QOVA Velto] shell view navigation cancelled: "
                     "'http://127.0.0.1:8000/impostor.html'\n",
                     "[QOVA Velto] shell view navigation cancelled: "
                     "'data:text/html,<script>1</script>'\n",
                     "[QOVA Velto] shell view new window refused: 'https://example.org/'\n",
                     "[QOVA Velto] shell view download refused: 'velto://localhost/big.bin'\n",
                     "[QOVA Velto] shell view navigation cancelled: "
                     "'https://x.example/\\x0A[QOVA Velto] forged?token=\xE2\x80\xA6'\n"}));
}

TEST(ShellViewGuard, FramesShowOnlyTheShellAndEveryPowerIsRefusedWithALine) {
  testing::LogCapture log;
  platform::WebViewSettings settings;
  guard_shell_view(settings);
  ASSERT_TRUE(settings.on_frame_navigation && settings.on_power_refused &&
              settings.on_certificate_error);
  EXPECT_FALSE(settings.fullscreen_in_view);
  EXPECT_EQ(settings.context_menu, platform::ContextMenu::none);

  EXPECT_EQ(settings.on_frame_navigation("velto://localhost/frame.html"),
            NavigationDecision::allow);
  for (const std::string_view url :
       {"http://127.0.0.1:8000/other-origin.html", "data:text/html,x", "about:srcdoc",
        "mailto:a@b.example", "velto://localhost.evil/"}) {
    EXPECT_EQ(settings.on_frame_navigation(url), NavigationDecision::cancel) << url;
  }
  for (int i = 0; i < 1000; ++i) settings.on_power_refused(platform::Power::camera, 1);
  settings.on_power_refused(platform::Power::fullscreen, 1);
  settings.on_certificate_error("127.0.0.1");
  EXPECT_EQ(log.lines,
            (Strings{"[QOVA Velto] shell view navigation cancelled: "
                     "'http://127.0.0.1:8000/other-origin.html'\n",
                     "[QOVA Velto] shell view navigation cancelled: 'data:text/html,x'\n",
                     "[QOVA Velto] shell view navigation cancelled: 'about:srcdoc'\n",
                     "[QOVA Velto] shell view navigation cancelled: 'mailto:a@b.example'\n",
                     "[QOVA Velto] shell view navigation cancelled: 'velto://localhost.evil/'\n",
                     "[QOVA Velto] shell asked for camera: refused\n",
                     "[QOVA Velto] shell asked for fullscreen: refused\n",
                     "[QOVA Velto] shell certificate error for '127.0.0.1': load failed\n"}));
}

}  // namespace
}  // namespace velto
