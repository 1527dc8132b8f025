#include "platform/linux/glib_log.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "../fakes/log_capture.hpp"
#include "common/diagnostics.hpp"

namespace velto::platform::gtk {
namespace {

using velto::testing::LogCapture;

// The records GLib itself hands over after routing: old-style g_log, structured records,
// no domain, and outside text that would end the line, forge another or show a token.
TEST(GLibMessages, EachRecordBecomesOnePrefixedLineWithItsDomainAndLevel) {
  route_glib_messages();
  route_glib_messages();  // a second call must not install a second writer (GLib would abort)
  struct Case {
    const char* name;
    void (*raise)();
    std::string_view expected;
  };
  const Case cases[] = {
      {"old-style warning", [] { g_log("GLib-GIO", G_LOG_LEVEL_WARNING, "Can't find module"); },
       "[QOVA Velto] GLib-GIO warning: Can't find module\n"},
      {"critical", [] { g_log("Gtk", G_LOG_LEVEL_CRITICAL, "assertion 'x' failed"); },
       "[QOVA Velto] Gtk critical: assertion 'x' failed\n"},
      {"message without domain", [] { g_log(nullptr, G_LOG_LEVEL_MESSAGE, "plain"); },
       "[QOVA Velto] message: plain\n"},
      {"structured record",
       [] { g_log_structured("WebKit", G_LOG_LEVEL_WARNING, "MESSAGE", "%s", "from fields"); },
       "[QOVA Velto] WebKit warning: from fields\n"},
      {"newline cannot forge a line",
       [] { g_log("Gtk", G_LOG_LEVEL_WARNING, "a\n[QOVA Velto] launch handed over\r\x1b[2J"); },
       "[QOVA Velto] Gtk warning: a\\x0A[QOVA Velto] launch handed over\\x0D\\x1B[2J\n"},
      {"token value hidden",
       [] {
         g_log("WebKit", G_LOG_LEVEL_WARNING, "load velto://localhost/?api=x&token=QV-s3cret");
       },
       "[QOVA Velto] WebKit warning: load velto://localhost/?api=x&token=…\n"},
      {"control character in the domain", [] { g_log("Bad\nDomain", G_LOG_LEVEL_WARNING, "m"); },
       "[QOVA Velto] Bad\\x0ADomain warning: m\n"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    c.raise();
    EXPECT_EQ(log.lines, std::vector<std::string>{std::string(c.expected)}) << c.name;
  }
}

// GLib's own rule: debug and info records only for the domains G_MESSAGES_DEBUG names.
TEST(GLibMessages, DebugAndInfoStaySilentUnlessGMessagesDebugAsks) {
  route_glib_messages();
  struct Case {
    const char* messages_debug;  // nullptr: unset
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {nullptr, {}},
      {"", {}},
      {"Other", {}},
      {"Velto-Test", {"[QOVA Velto] Velto-Test debug: d\n", "[QOVA Velto] Velto-Test info: i\n"}},
      {"all", {"[QOVA Velto] Velto-Test debug: d\n", "[QOVA Velto] Velto-Test info: i\n"}},
  };
  for (const Case& c : cases) {
    if (c.messages_debug == nullptr) {
      unsetenv("G_MESSAGES_DEBUG");
    } else {
      setenv("G_MESSAGES_DEBUG", c.messages_debug, 1);
    }
    LogCapture log;
    g_log("Velto-Test", G_LOG_LEVEL_DEBUG, "d");
    g_log("Velto-Test", G_LOG_LEVEL_INFO, "i");
    EXPECT_EQ(log.lines, c.expected) << (c.messages_debug ? c.messages_debug : "(unset)");
  }
  unsetenv("G_MESSAGES_DEBUG");
  LogCapture log;
  g_log("Velto-Test", G_LOG_LEVEL_WARNING, "w");  // warnings need no asking
  EXPECT_EQ(log.lines, std::vector<std::string>{"[QOVA Velto] Velto-Test warning: w\n"});
}

TEST(GLibMessages, PrintedTextBecomesOneLinePerLineAndNothingReachesStandardOutput) {
  route_glib_messages();
  LogCapture log;
  g_printerr("first\nsecond\r\n\n");
  g_print("to stdout %d\n", 3);
  g_printerr("%s", "tab\there token=QV-x");
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "[QOVA Velto] first\n",
                           "[QOVA Velto] second\n",
                           "[QOVA Velto] to stdout 3\n",
                           "[QOVA Velto] tab\\x09here token=…\n",
                       }));
}

// A fatal record is written as its line first; GLib still ends the process after it.
TEST(GLibMessagesDeathTest, AFatalRecordIsWrittenAndStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        set_diagnostic_sink([](std::string_view line) { write_standard_error(line); });
        route_glib_messages();
        g_log("Velto-Test", G_LOG_LEVEL_ERROR, "cannot go on\nat all");
      },
      "\\[QOVA Velto\\] Velto-Test error: cannot go on\\\\x0Aat all\n");
}

}  // namespace
}  // namespace velto::platform::gtk
