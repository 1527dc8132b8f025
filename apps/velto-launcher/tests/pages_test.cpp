#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bridge/http_url.hpp"
#include "fakes/handler_fixture.hpp"
#include "pages/new_window_budget.hpp"
#include "pages/page_callbacks.hpp"
#include "pages/page_title.hpp"

namespace velto {
namespace {

using Strings = std::vector<std::string>;
using testing::event_script;
using testing::FakeWebView;
using testing::line;

class PagesTest : public testing::HandlerFixture {};

TEST_F(PagesTest, OpenNormalisesTitlesAndReportsTheNewPage) {
  handle(AppEvent{OpenPage{"  https://example.com/docs//  "}});

  ASSERT_EQ(target.windows.size(), 1u);
  EXPECT_EQ(target.windows[0]->attributes.title, "example.com - QOVA Velto");
  EXPECT_EQ(target.windows[0]->attributes.inner_width, 1280.0);
  EXPECT_EQ(target.windows[0]->attributes.inner_height, 820.0);
  const FakeWebView& view = page_view(1);
  EXPECT_EQ(view.settings.start_url, "https://example.com/docs");
  EXPECT_FALSE(view.settings.developer_tools);
  EXPECT_FALSE(view.settings.scheme.has_value());
  EXPECT_FALSE(view.settings.on_message);
  EXPECT_FALSE(view.settings.on_document_title);
  EXPECT_EQ(state.pages.at(1).url, "https://example.com/docs");
  EXPECT_EQ(state.next_page_id, 2u);
  EXPECT_EQ(
      take_scripts(),
      Strings{event_script(R"({"kind":"open","page_id":1,"url":"https://example.com/docs"})")});
  EXPECT_EQ(take_lines(), (Strings{line("shell event -> open"),
                                   line("open_page -> spawned pid 1 (https://example.com/docs)")}));
}

TEST_F(PagesTest, SameUrlAgainFocusesWithoutAnEvent) {
  open_quietly("https://example.com");
  handle(AppEvent{OpenPage{"https://example.com/"}});
  EXPECT_EQ(state.pages.size(), 1u);
  EXPECT_TRUE(take_scripts().empty());
  EXPECT_EQ(take_lines(), Strings{line("open_page -> focus pid 1 (https://example.com)")});
  EXPECT_EQ(world->lifecycle, Strings{"window 100 focused"});
  // Byte for byte: another case is another page.
  handle(AppEvent{OpenPage{"https://Example.com"}});
  EXPECT_EQ(state.pages.size(), 2u);
}

TEST_F(PagesTest, LinesHideATokenInThePageUrlTheEventKeepsIt) {
  handle(AppEvent{OpenPage{"https://a.example/?token=QV-abcdefgh"}});
  handle(AppEvent{OpenPage{"https://a.example/?token=QV-abcdefgh/"}});
  EXPECT_EQ(take_lines(),
            (Strings{line("shell event -> open"),
                     line("open_page -> spawned pid 1 (https://a.example/?token=\u2026)"),
                     line("open_page -> focus pid 1 (https://a.example/?token=\u2026)")}));
  EXPECT_EQ(take_scripts(),
            Strings{event_script(
                R"({"kind":"open","page_id":1,"url":"https://a.example/?token=QV-abcdefgh"})")});
}

TEST_F(PagesTest, StoredUrlsMatchInTheirNormalisedForm) {
  struct Case {
    std::string_view captured;  // what the engine reported for the page
    std::string_view requested;
    bool focuses;
  };
  constexpr Case cases[] = {
      {"http://127.0.0.1:8000/", "http://127.0.0.1:8000", true},
      {"http://127.0.0.1:8000/", "http://127.0.0.1:8000//", true},
      {"http://127.0.0.1:8000/docs/", "http://127.0.0.1:8000/docs", true},
      {"http://127.0.0.1:8000", "http://127.0.0.1:8000/", true},
      // The page navigated elsewhere: the first request no longer matches.
      {"http://127.0.0.1:8000/next", "http://127.0.0.1:8000", false},
      {"http://127.0.0.1:8000/?q=1", "http://127.0.0.1:8000", false},
      // A stored URL the rule refuses is compared as it stands.
      {"about:blank", "http://127.0.0.1:8000", false},
  };
  for (const Case& c : cases) {
    state.pages.clear();
    open_quietly("http://127.0.0.1:8000");
    const PageId page = state.next_page_id - 1;
    handle(AppEvent{PageCaptured{page, std::string(c.captured), "<html></html>"}});
    take_scripts();
    take_lines();
    handle(AppEvent{OpenPage{std::string(c.requested)}});
    EXPECT_EQ(state.pages.size(), c.focuses ? 1u : 2u) << c.captured << " / " << c.requested;
    if (c.focuses) {
      EXPECT_EQ(take_lines(), Strings{line("open_page -> focus pid " + std::to_string(page) + " (" +
                                           *normalize_http_url(c.requested) + ")")})
          << c.captured;
    }
    take_lines();
    take_scripts();
  }
}

TEST_F(PagesTest, NonHttpUrlIsDeniedAsReceived) {
  struct Case {
    std::string url;
    std::string logged;    // between the quotes of the refused line
    std::string json_url;  // the denied event's url member as written
  };
  const Case cases[] = {
      {"ftp://example.com", "ftp://example.com", "ftp://example.com"},
      {"  ftp://x.example/ ", "  ftp://x.example/ ", "  ftp://x.example/ "},
      {"http://a", "http://a", "http://a"},
      {"", "", ""},
      // The line hides a token value; the shell, which sent it, gets the url back as it was.
      {"ftp://x.example/?token=QV-abcdefgh", "ftp://x.example/?token=\u2026",
       "ftp://x.example/?token=QV-abcdefgh"},
      // A control character would cut or change the URL on its way to the engine, and would
      // forge or garble the log line.
      {std::string("http://127.0.0.1:8000/a.html\0zzz", 32),
       R"(http://127.0.0.1:8000/a.html\x00zzz)", R"(http://127.0.0.1:8000/a.html\u0000zzz)"},
      {"https://a.example/\tb", R"(https://a.example/\x09b)", R"(https://a.example/\tb)"},
      {"https://a.example/\x1b[31m", R"(https://a.example/\x1B[31m)",
       R"(https://a.example/\u001b[31m)"},
      {"https://a.example/\nforged line", R"(https://a.example/\x0Aforged line)",
       R"(https://a.example/\nforged line)"},
  };
  for (const Case& c : cases) {
    handle(AppEvent{OpenPage{c.url}});
    EXPECT_EQ(take_lines(), (Strings{line("OpenPage refused non-http url: '" + c.logged + "'"),
                                     line("shell event -> denied")}));
    EXPECT_EQ(
        take_scripts(),
        Strings{event_script(R"({"kind":"denied","reason":"not an http(s) page url","url":")" +
                             c.json_url + "\"}")});
  }
  EXPECT_TRUE(target.windows.empty());
  EXPECT_EQ(state.next_page_id, 1u);
}

TEST_F(PagesTest, CapDeniesANinthPageButStillFocusesOpenOnes) {
  for (int i = 1; i <= 8; ++i) open_quietly("https://p" + std::to_string(i) + ".example");
  handle(AppEvent{OpenPage{"https://ninth.example/"}});
  EXPECT_EQ(take_lines(), (Strings{line("OpenPage denied: page window cap (8) reached"),
                                   line("shell event -> denied")}));
  EXPECT_EQ(take_scripts(),
            Strings{event_script(R"({"kind":"denied","reason":"page window cap (8) reached",)"
                                 R"("url":"https://ninth.example"})")});
  EXPECT_EQ(state.next_page_id, 9u);
  EXPECT_EQ(state.pages.size(), 8u);

  handle(AppEvent{OpenPage{"https://p5.example"}});
  EXPECT_EQ(take_lines(), Strings{line("open_page -> focus pid 5 (https://p5.example)")});

  handle(AppEvent{ClosePage{2}});
  open_quietly("https://ninth.example");
  EXPECT_EQ(state.pages.at(9).url, "https://ninth.example");
}

TEST_F(PagesTest, FailedCreationIsDeniedAndUsesUpItsId) {
  target.fail_window = "no display";
  handle(AppEvent{OpenPage{"https://a.example"}});
  EXPECT_EQ(take_lines(), (Strings{line("page spawn failed: window: no display"),
                                   line("shell event -> denied")}));
  EXPECT_EQ(take_scripts(),
            Strings{event_script(R"({"kind":"denied","reason":"window spawn failed: window: )"
                                 R"(no display","url":"https://a.example"})")});

  target.fail_window.reset();
  target.fail_web_view = "WebView2 error: 0x80004005";
  handle(AppEvent{OpenPage{"https://a.example/"}});
  EXPECT_EQ(take_lines(), (Strings{line("page spawn failed: webview: WebView2 error: 0x80004005"),
                                   line("shell event -> denied")}));
  EXPECT_EQ(take_scripts(),
            Strings{event_script(R"({"kind":"denied","reason":"window spawn failed: webview: )"
                                 R"(WebView2 error: 0x80004005","url":"https://a.example"})")});
  EXPECT_EQ(world->lifecycle, Strings{"window 100 destroyed"});  // the window went again
  EXPECT_TRUE(state.pages.empty());

  target.fail_web_view.reset();
  handle(AppEvent{OpenPage{"https://a.example"}});
  EXPECT_EQ(state.pages.count(3), 1u);
  EXPECT_EQ(state.next_page_id, 4u);
}

TEST_F(PagesTest, ClosePageReleasesWindowThenWebViewAndReportsOnce) {
  open_quietly("https://a.example");
  open_quietly("https://b.example");
  handle(AppEvent{ClosePage{2}});
  EXPECT_EQ(world->lifecycle, (Strings{"window 101 destroyed", "webview in window 101 destroyed"}));
  EXPECT_EQ(take_lines(), (Strings{line("close_page -> pid 2"), line("shell event -> closed")}));
  EXPECT_EQ(take_scripts(), Strings{event_script(R"({"kind":"closed","page_id":2})")});

  for (PageId unknown : {PageId{2}, PageId{0}, PageId{77}}) handle(AppEvent{ClosePage{unknown}});
  EXPECT_TRUE(take_lines().empty());
  EXPECT_TRUE(take_scripts().empty());
  EXPECT_EQ(state.pages.size(), 1u);

  // Ids are never reused.
  open_quietly("https://b.example");
  EXPECT_EQ(state.pages.count(3), 1u);
}

TEST_F(PagesTest, UserClosingAPageWindowIsAClosePage) {
  open_quietly("https://a.example");
  open_quietly("https://b.example");
  const platform::WindowId window = page_window(2);
  handle(platform::CloseRequested{window});
  EXPECT_FALSE(flow.exit_status().has_value());
  EXPECT_EQ(take_lines(), (Strings{line("close_page -> pid 2"), line("shell event -> closed")}));
  EXPECT_EQ(take_scripts(), Strings{event_script(R"({"kind":"closed","page_id":2})")});

  handle(platform::CloseRequested{window});
  handle(platform::CloseRequested{999});
  EXPECT_TRUE(take_lines().empty());
  EXPECT_TRUE(take_scripts().empty());
  EXPECT_EQ(state.pages.size(), 1u);
}

TEST_F(PagesTest, ShellCloseRequestExitsWithZeroAndClosesNothing) {
  for (const char* url : {"https://a.example", "https://b.example", "https://c.example"}) {
    open_quietly(url);
  }
  handle(platform::CloseRequested{kShellWindow});
  EXPECT_EQ(flow.exit_status(), 0);
  EXPECT_TRUE(take_lines().empty());
  EXPECT_TRUE(take_scripts().empty());
  EXPECT_EQ(state.pages.size(), 3u);
  EXPECT_TRUE(world->lifecycle.empty());
}

TEST_F(PagesTest, EveryCallStartsByWaitingAndIgnoresOtherEvents) {
  open_quietly("https://a.example");
  flow.set_exit(5);
  handle(platform::OtherWindowEvent{page_window(1)});
  EXPECT_FALSE(flow.exit_status().has_value());
  EXPECT_EQ(state.pages.size(), 1u);
  EXPECT_TRUE(take_lines().empty());
  EXPECT_TRUE(take_scripts().empty());
}

TEST_F(PagesTest, ListPagesReportsEveryPageWithSortedKeys) {
  handle(AppEvent{ListPages{}});
  EXPECT_EQ(take_lines(),
            (Strings{line("list_pages -> 0 window(s)"), line("shell event -> snapshot")}));
  EXPECT_EQ(take_scripts(), Strings{event_script(R"({"kind":"snapshot","pages":[]})")});

  open_quietly("https://a.example");
  open_quietly("https://b.example");
  handle(AppEvent{ListPages{}});
  EXPECT_EQ(take_lines(),
            (Strings{line("list_pages -> 2 window(s)"), line("shell event -> snapshot")}));
  const Strings scripts = take_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  const std::string first = R"({"page_id":1,"url":"https://a.example"})";
  const std::string second = R"({"page_id":2,"url":"https://b.example"})";
  // The registry's order is not defined.
  EXPECT_TRUE(
      scripts[0] == event_script(R"({"kind":"snapshot","pages":[)" + first + "," + second + "]}") ||
      scripts[0] == event_script(R"({"kind":"snapshot","pages":[)" + second + "," + first + "]}"))
      << scripts[0];
}

TEST_F(PagesTest, NewWindowRequestsGoThroughOpenPage) {
  open_quietly("https://a.example");
  const auto& on_new_window = page_view(1).settings.on_new_window;
  ASSERT_TRUE(on_new_window);
  on_new_window("https://example.org/");
  on_new_window("https://a.example");
  on_new_window("javascript:alert(1)");
  ASSERT_EQ(queue->events.size(), 3u);
  EXPECT_EQ(debug_text(queue->events[0]), R"(OpenPage { url: "https://example.org/" })");
  pump();
  EXPECT_EQ(state.pages.at(2).url, "https://example.org");
  EXPECT_EQ(take_lines(), (Strings{line("shell event -> open"),
                                   line("open_page -> spawned pid 2 (https://example.org)"),
                                   line("open_page -> focus pid 1 (https://a.example)"),
                                   line("OpenPage refused non-http url: 'javascript:alert(1)'"),
                                   line("shell event -> denied")}));
}

// A page window the user closes while its capture is under way leaves the screen and the cap
// at once; its view, kept hidden for the capture, opens no window meanwhile, and its id is
// not matched to a close request again.
TEST_F(PagesTest, PageClosedMidCaptureLeavesTheScreenAndTheCapAtOnce) {
  for (int i = 1; i <= 8; ++i) open_quietly("https://p" + std::to_string(i) + ".example");
  page_view(3).settings.on_page_load(platform::LoadPhase::finished, "https://p3.example");
  pump();
  const platform::WindowId window = page_window(3);
  world->lifecycle.clear();
  handle(platform::CloseRequested{window});
  EXPECT_EQ(world->lifecycle, Strings{"window 102 hidden"});
  EXPECT_EQ(take_lines(), (Strings{line("close_page -> pid 3"), line("shell event -> closed")}));
  take_scripts();

  const auto& kept = static_cast<FakeWebView&>(*state.closing.at(3).webview);
  kept.settings.on_new_window("https://elsewhere.example");
  EXPECT_TRUE(queue->events.empty()) << "a closed page opens nothing";
  handle(platform::CloseRequested{window});
  EXPECT_TRUE(take_lines().empty());

  open_quietly("https://p9.example");
  EXPECT_EQ(state.pages.size(), 8u) << "the closed page no longer counts against the cap";
  EXPECT_EQ(state.pages.count(9), 1u);
}

TEST_F(PagesTest, NewWindowFloodIsCutToTheBudgetWithOneLinePerBurst) {
  using std::chrono::milliseconds;
  open_quietly("https://a.example");
  open_quietly("https://b.example");
  const auto& from_a = page_view(1).settings.on_new_window;
  const auto& from_b = page_view(2).settings.on_new_window;
  const std::string budget_line =
      line("page 1 asks for too many new windows: dropping requests beyond 20 in 10 s");

  for (int i = 0; i < 1000; ++i) from_a("https://a.example/" + std::to_string(i));
  EXPECT_EQ(queue->events.size(), 20u);
  EXPECT_EQ(debug_text(queue->events.back()), R"(OpenPage { url: "https://a.example/19" })");
  EXPECT_EQ(take_lines(), Strings{budget_line});
  // Another page has a budget of its own.
  from_b("https://c.example");
  EXPECT_EQ(queue->events.size(), 21u);
  queue->events.clear();

  // The oldest admission leaves the window 10 s after it came, not a moment sooner.
  now += milliseconds(9999);
  from_a("https://a.example/late");
  EXPECT_TRUE(queue->events.empty());
  now += milliseconds(1);
  for (int i = 0; i < 100; ++i) from_a("https://a.example/again");
  EXPECT_EQ(queue->events.size(), 20u);
  EXPECT_EQ(take_lines(), Strings{budget_line});  // a new burst, a new line
  queue->events.clear();

  // A page that slows down is never cut: one request a second for a minute.
  now += std::chrono::seconds(10);
  for (int i = 0; i < 60; ++i) {
    now += std::chrono::seconds(1);
    from_a("https://a.example/slow");
  }
  EXPECT_EQ(queue->events.size(), 60u);
  EXPECT_TRUE(take_lines().empty());
}

TEST_F(PagesTest, APageCannotFloodFocusOntoAnotherPage) {
  open_quietly("https://a.example");
  open_quietly("https://b.example");
  for (int i = 0; i < 500; ++i) page_view(2).settings.on_new_window("https://a.example/");
  pump();
  const auto focused = [&] {
    return std::count(world->lifecycle.begin(), world->lifecycle.end(), "window 100 focused");
  };
  EXPECT_EQ(focused(), 20);
  // The shell's own requests are not the page's: they still focus.
  handle(AppEvent{OpenPage{"https://a.example"}});
  EXPECT_EQ(focused(), 21);
}

TEST(NewWindowBudget, AdmitsTwentyPerSlidingTenSeconds) {
  using Verdict = NewWindowBudget::Verdict;
  using std::chrono::milliseconds;
  SteadyClock::time_point now{};
  NewWindowBudget budget([&] { return now; });
  const auto take = [&](milliseconds later) {
    now += later;
    return budget.take();
  };
  // Spread over 9.5 s: 20 admitted, then refused until the first leaves the window at 10 s.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(take(milliseconds(i == 0 ? 0 : 500)), Verdict::admitted) << i;
  }
  EXPECT_EQ(take(milliseconds(0)), Verdict::first_dropped);
  EXPECT_EQ(take(milliseconds(499)), Verdict::dropped);
  EXPECT_EQ(take(milliseconds(1)), Verdict::admitted);  // 10 s: the one from 0 s has left
  EXPECT_EQ(take(milliseconds(0)), Verdict::first_dropped);
  EXPECT_EQ(take(milliseconds(499)), Verdict::dropped);
  EXPECT_EQ(take(milliseconds(1)), Verdict::admitted);  // 10.5 s: the one from 0.5 s has left
  EXPECT_EQ(take(milliseconds(10000)), Verdict::admitted);
}

TEST_F(PagesTest, PageLoadPostsOnlyFinishedLoadsAndDropsFailedPosts) {
  open_quietly("https://a.example");
  open_quietly("https://b.example");
  const auto& on_page_load = page_view(2).settings.on_page_load;
  ASSERT_TRUE(on_page_load);
  on_page_load(platform::LoadPhase::started, "https://b.example/");
  on_page_load(platform::LoadPhase::finished, "https://b.example/next");
  ASSERT_EQ(queue->events.size(), 1u);
  EXPECT_EQ(debug_text(queue->events[0]),
            R"(LoadFinished { page_id: 2, url: "https://b.example/next" })");

  queue->events.clear();
  queue->closed = true;
  on_page_load(platform::LoadPhase::finished, "https://b.example/x");
  page_view(2).settings.on_new_window("https://c.example");
  EXPECT_TRUE(queue->events.empty());
  EXPECT_TRUE(take_lines().empty());
}

TEST_F(PagesTest, RefusedDownloadsAndProcessFailuresAreLoggedPerPage) {
  open_quietly("https://a.example");
  open_quietly("https://b.example");
  const auto& view = page_view(2).settings;
  ASSERT_TRUE(view.on_download_refused && view.on_process_failed && view.on_responsiveness);
  view.on_download_refused("https://b.example/report.pdf");
  view.on_process_failed("crashed", true);
  view.on_process_failed("crashed", false);
  view.on_responsiveness(false);
  view.on_responsiveness(true);
  EXPECT_EQ(take_lines(), (Strings{line("page 2 download refused: 'https://b.example/report.pdf'"),
                                   line("page 2 web process failed (crashed): reloading"),
                                   line("page 2 web process failed (crashed): left as it is"),
                                   line("page 2 web process not responding"),
                                   line("page 2 web process responding again")}));
  EXPECT_TRUE(queue->events.empty());
}

TEST_F(PagesTest, PagesAreRefusedEveryPowerAndForeignFramesWithLinesNamingThePage) {
  open_quietly("https://a.example");
  open_quietly("https://b.example");
  const auto& view = page_view(2).settings;
  ASSERT_TRUE(view.on_power_refused && view.on_certificate_error && view.on_frame_navigation);
  EXPECT_TRUE(view.fullscreen_in_view);
  EXPECT_EQ(view.context_menu, platform::ContextMenu::editing);
  for (int i = 0; i < 1000; ++i) view.on_power_refused(platform::Power::geolocation, 1);
  view.on_power_refused(platform::Power::print, 1);
  view.on_certificate_error("127.0.0.1");
  using platform::NavigationDecision;
  EXPECT_EQ(view.on_frame_navigation("https://c.example/frame"), NavigationDecision::allow);
  EXPECT_EQ(view.on_frame_navigation("data:text/html,x"), NavigationDecision::allow);
  EXPECT_EQ(view.on_frame_navigation("mailto:a@b.example"), NavigationDecision::cancel);
  EXPECT_EQ(view.on_frame_navigation("velto://localhost/index.html"), NavigationDecision::cancel);
  EXPECT_EQ(view.on_frame_navigation("x-app:open?token=QV-secret\n"), NavigationDecision::cancel);
  EXPECT_EQ(take_lines(),
            (Strings{line("page 2 asked for geolocation: refused"),
                     line("page 2 asked for print: refused"),
                     line("page 2 certificate error for '127.0.0.1': load failed"),
                     line("page 2 frame navigation cancelled: 'mailto:a@b.example'"),
                     line("page 2 frame navigation cancelled: 'velto://localhost/index.html'"),
                     line("page 2 frame navigation cancelled: 'x-app:open?token=\xE2\x80\xA6'")}));
  // The other page keeps its own count.
  page_view(1).settings.on_power_refused(platform::Power::geolocation, 1);
  EXPECT_EQ(take_lines(), (Strings{line("page 1 asked for geolocation: refused")}));
  EXPECT_TRUE(queue->events.empty());
}

TEST(PageTitle, HostBetweenSchemeAndFirstSlashAfterLastAt) {
  struct Case {
    std::string_view url, title;
  };
  constexpr Case cases[] = {
      {"https://docs.example.com/a/b", "docs.example.com - QOVA Velto"},
      {"http://user@intranet.example:8080/x", "intranet.example:8080 - QOVA Velto"},
      {"https://example.com?q=1", "example.com?q=1 - QOVA Velto"},
      {"https://@/x", "QOVA Velto"},
      {"https://a@b@c.example", "c.example - QOVA Velto"},
      {"http://x.example/p@q", "x.example - QOVA Velto"},
      {"https://example.com", "example.com - QOVA Velto"},
      // An "@" after the authority (query or fragment) is no user info: the real host shows.
      {"http://127.0.0.1:8000?@bank.example", "127.0.0.1:8000?@bank.example - QOVA Velto"},
      {"http://127.0.0.1:8000#@bank.example", "127.0.0.1:8000#@bank.example - QOVA Velto"},
      {"https://u:p@real.example?next=@bank.example",
       "real.example?next=@bank.example - QOVA Velto"},
  };
  for (const Case& c : cases) EXPECT_EQ(page_window_title(c.url), c.title) << c.url;
}

TEST(PageNavigation, OnlyHttpAndHttpsPrefixesAreAllowed) {
  using platform::NavigationDecision;
  struct Case {
    std::string_view url;
    NavigationDecision decision;
  };
  constexpr Case cases[] = {
      {"http://", NavigationDecision::allow},
      {"https://", NavigationDecision::allow},
      {"https://example.com", NavigationDecision::allow},
      {"file:///C:/", NavigationDecision::cancel},
      {"about:blank", NavigationDecision::cancel},
      {"HTTPS://example.com", NavigationDecision::cancel},
      {" https://example.com", NavigationDecision::cancel},
      {"http:/", NavigationDecision::cancel},
      {"velto://localhost/", NavigationDecision::cancel},
      {"", NavigationDecision::cancel},
  };
  for (const Case& c : cases) EXPECT_EQ(page_navigation_decision(c.url), c.decision) << c.url;
}

}  // namespace
}  // namespace velto
