// What the WebView2 adapter refuses by itself, replaying the runtime's documented sequences
// (the permission, certificate, frame and external-scheme rows of the table in
// webview2_fake_runtime.hpp), and the settings it leaves on shell and page views.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fakes/fake_platform.hpp"
#include "fakes/log_capture.hpp"
#include "pages/page_callbacks.hpp"
#include "pages/refusal_lines.hpp"
#include "platform/windows/webview2_refusals.hpp"
#include "platform/windows/webview2_web_view.hpp"
#include "windows/webview2_fake_runtime.hpp"
#include "windows/webview2_test_window.hpp"

namespace velto {
namespace {

using namespace testing::wv2fake;
using platform::ContextMenu;
using platform::NavigationDecision;
using platform::WebViewSettings;
using testing::ParentWindow;

// Both short names are plain int, so the tests can pick one in a conditional and compare it
// directly with the state an event's arguments hold.
constexpr int kDeny = kPermissionStateDeny;
constexpr int kAllow = kPermissionStateAllow;

// Builds a log entry whole, with prefix and newline, because the tests compare the full list of
// captured strings. A missing line, an extra one or a changed order then fails as surely as wrong
// wording.
std::string line(const std::string& text) {
  return "[QOVA Velto] " + text + "\n";
}

// Every view a test creates hangs off the one parent window and, for pages, the one proxy.
// GoogleTest builds a new fixture for each test, so neither events nor shell messages leak from
// one test to the next.
class WebView2RefusalTest : public ::testing::Test {
 protected:
  // A page view as the launcher sets one up: its refusal lines, an editing menu, fullscreen
  // inside the view.
  WebViewSettings page_settings() {
    // The number passed here and the "page 9" given to report_refusals have to agree with the
    // expected lines, which all start with that name.
    WebViewSettings settings = page_web_view_settings("https://example.com/a", proxy, 9);
    settings.context_menu = ContextMenu::editing;
    settings.fullscreen_in_view = true;
    report_refusals(settings, "page 9");
    return settings;
  }

  // Leaves the context menu and fullscreen fields at their defaults. The settings and fullscreen
  // tests depend on that: they expect a shell with no menu, and one whose fullscreen is ended.
  WebViewSettings shell_settings() {
    WebViewSettings settings;
    settings.start_url = "velto://localhost/?api=http://127.0.0.1:4000&token=tok";
    settings.scheme =
        platform::PrivateScheme{"velto", [](std::string_view) {
                                  return platform::SchemeResponse{200, {}, "<p>hi</p>"};
                                }};
    // Captures the fixture, so a view made from these settings must be gone before the fixture is.
    // The views are locals of the test bodies, which end first.
    settings.on_message = [this](std::string message) { shell_messages.push_back(message); };
    report_refusals(settings, "shell");
    return settings;
  }

  // A failed creation is recorded with its error text but does not stop the test, because an
  // EXPECT only notes the failure. The null returned then has to be caught by the caller's own
  // ASSERT_NE before the view is used. Callers declare the Runtime before the view, so the view is
  // destroyed first.
  std::unique_ptr<platform::WebView> view_of(Runtime& runtime, WebViewSettings settings) {
    auto view =
        platform::create_webview2_web_view(parent.hwnd, std::move(settings), runtime.starter());
    EXPECT_TRUE(view.has_value()) << (view ? "" : view.error());
    // Drops whatever creating the view queued, so that a later check for an empty queue speaks
    // only of the sequence the test played.
    queue->events.clear();
    runtime.source = L"https://example.com/a";
    return view ? std::move(*view) : nullptr;
  }

  ParentWindow parent;
  std::shared_ptr<testing::FakeQueue> queue = std::make_shared<testing::FakeQueue>();
  // Initialised from the queue, so it has to stay declared after it: members are built in the
  // order they are declared.
  platform::EventProxy proxy{queue};
  std::vector<std::string> shell_messages;
};

TEST_F(WebView2RefusalTest, EveryPermissionIsDeniedForTheRequestOnlyWithOneLinePerKind) {
  Runtime runtime;
  auto view = view_of(runtime, page_settings());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(runtime.permission_handler) << "unhandled, the runtime shows its own prompt";
  testing::LogCapture log;
  Player player(runtime);
  const Sequence& row = documented("every permission kind asked");
  // Pins the length of the row. The loop below goes by the row's own size, so a shortened row
  // would otherwise pass with fewer kinds checked.
  ASSERT_EQ(row.steps.size(), 14u);
  player.play(row);
  ASSERT_EQ(player.permissions.size(), row.steps.size());
  for (std::size_t index = 0; index < row.steps.size(); ++index) {
    const int kind = row.steps[index].kind;
    // Autoplay is what the runtime's arguments already allow; everything else is refused.
    EXPECT_EQ(player.permissions[index].state, kind == kPermissionAutoplay ? kAllow : kDeny)
        << "kind " << kind;
    // A state saved in the profile would be reused for later requests without asking again, so
    // each answer must hold for its own request only.
    EXPECT_EQ(player.permissions[index].saves_in_profile, FALSE) << "kind " << kind;
    EXPECT_EQ(player.permissions[index].handled, TRUE) << "kind " << kind;
  }
  // Fourteen asks give eight lines, in the order they were first written. The exact comparison
  // also fails if the allowed autoplay ask is reported as a refusal.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           line("page 9 asked for an unknown permission: refused"),
                           line("page 9 asked for microphone: refused"),
                           line("page 9 asked for camera: refused"),
                           line("page 9 asked for geolocation: refused"),
                           line("page 9 asked for notifications: refused"),
                           line("page 9 asked for clipboard read: refused"),
                           line("page 9 asked for file-system access: refused"),
                           line("page 9 asked for MIDI: refused"),
                       }));

  // A page asking in a loop writes nothing more; its next document starts afresh.
  log.lines.clear();
  // Kind 2 is the camera, already reported while the row was played, so a thousand more asks from
  // the same document add no line at all.
  for (int ask = 0; ask < 1000; ++ask) player.raise(permission(2, L"https://example.com"));
  EXPECT_TRUE(log.lines.empty());
  // The quiet log must not mean an unanswered ask: the last of the thousand is still denied.
  EXPECT_EQ(player.permissions.back().state, kDeny);
  player.play(documented("ordinary load"));
  // The load in between has made a new document, so the same thousand asks now write one line: the
  // first reports, the other 999 stay silent.
  for (int ask = 0; ask < 1000; ++ask) player.raise(permission(2, L"https://example.com"));
  EXPECT_EQ(log.lines, std::vector<std::string>{line("page 9 asked for camera: refused")});
  // Goes over all the answers this player gathered, those of the row and those of both loops, so a
  // single ask left at 0 among the repeated ones is caught too.
  for (const auto& answer : player.permissions) EXPECT_NE(answer.state, 0);
}

TEST_F(WebView2RefusalTest, AsksFromFramesOldRuntimesAndTheShellAreRefusedAlike) {
  // The shell flag chooses the settings, and said is the text without prefix or newline, which
  // line() adds at the comparison.
  struct Case {
    const char* row;
    bool shell;
    std::string said;
  };
  const Case cases[] = {
      {"permission asked by a frame of another origin", false, "page 9 asked for camera: refused"},
      {"permission asked on a runtime without the newer args", false,
       "page 9 asked for geolocation: refused"},
      {"permission asked by a frame of another origin", true, "shell asked for camera: refused"},
  };
  // Each case gets its own runtime and view. The first and last cases play the same row, and a
  // memory of reported kinds shared between them could silence the second.
  for (const Case& c : cases) {
    Runtime runtime;
    auto view = view_of(runtime, c.shell ? shell_settings() : page_settings());
    ASSERT_NE(view, nullptr);
    testing::LogCapture log;
    Player player(runtime);
    player.play(documented(c.row));
    // Stops the test before the index below if the ask was never recorded, and shows that the row
    // asks exactly once.
    ASSERT_EQ(player.permissions.size(), 1u) << c.row;
    EXPECT_EQ(player.permissions[0].state, kDeny) << c.row;
    EXPECT_EQ(log.lines, std::vector<std::string>{line(c.said)}) << c.row;
  }
}

TEST_F(WebView2RefusalTest, ScreenCaptureIsCancelledBeforeThePicker) {
  Runtime runtime;
  auto view = view_of(runtime, page_settings());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(runtime.screen_capture_handler) << "unhandled, the runtime shows its picker";
  testing::LogCapture log;
  Player player(runtime);
  player.play(documented("screen capture asked"));
  // The row asks twice and both asks are cancelled, yet the log holds one line: the limit is on
  // reporting, not on refusing.
  EXPECT_EQ(player.captures_cancelled, (std::vector<BOOL>{TRUE, TRUE}));
  EXPECT_EQ(log.lines, std::vector<std::string>{line("page 9 asked for screen capture: refused")});

  // An older runtime has no such event: the view is still built, the rest still refuses.
  Runtime older;
  // Has to be cleared before the view is created, since that is when the adapter looks for the
  // event and attaches its handler.
  older.has_webview27 = false;
  auto old_view = view_of(older, page_settings());
  ASSERT_NE(old_view, nullptr);
  EXPECT_FALSE(older.screen_capture_handler);
  EXPECT_TRUE(older.permission_handler && older.certificate_handler &&
              older.external_scheme_handler);
}

TEST_F(WebView2RefusalTest, AskWhileTheWindowClosesIsStillDenied) {
  Runtime runtime;
  auto view = view_of(runtime, page_settings());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(runtime.permission_handler);
  // Taken while the view is alive, so the test can call it later just as the runtime would deliver
  // an ask that was already queued.
  const auto handler = runtime.permission_handler;
  ICoreWebView2* const sender = runtime.webview;
  // The window goes (the view closes its controller), then the view itself: an ask the runtime
  // had already queued still comes.
  DestroyWindow(parent.hwnd);
  // Checked before view.reset(), which proves that destroying the parent window is enough to close
  // the controller.
  EXPECT_TRUE(runtime.closed);
  // Each ask gets fresh arguments, so the answer to the first cannot pass for an answer to the
  // second.
  auto during = com_ptr<PermissionArgs>::attach(new PermissionArgs(3, L"https://example.com"));
  EXPECT_EQ(handler->Invoke(sender, during.get()), S_OK);
  EXPECT_EQ(during->state, kDeny);
  view.reset();
  auto after = com_ptr<PermissionArgs>::attach(new PermissionArgs(1, L"https://example.com"));
  // By now the view is destroyed and there is no sender either. The handler must reach its answer
  // from the arguments alone, without touching the view or the null pointer.
  EXPECT_EQ(handler->Invoke(nullptr, after.get()), S_OK);
  EXPECT_EQ(after->state, kDeny);
  EXPECT_EQ(after->saves_in_profile, FALSE);
}

TEST_F(WebView2RefusalTest, CertificateErrorsAreCancelledWithOneLinePerHost) {
  Runtime runtime;
  auto view = view_of(runtime, page_settings());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(runtime.certificate_handler) << "unhandled, the runtime shows its interstitial";
  testing::LogCapture log;
  Player player(runtime);
  player.play(documented("certificate error on a navigation"));
  EXPECT_EQ(player.certificate_actions, std::vector<int>{kCertificateErrorCancel});
  EXPECT_EQ(log.lines, std::vector<std::string>{
                           line("page 9 certificate error for 'expired.example': load failed")});
  EXPECT_TRUE(queue->events.empty()) << "nothing committed: no load, nothing to capture";
  // Tried again, it fails again and says so again, as every failed load does on Linux.
  log.lines.clear();
  player.play(documented("certificate error on a navigation"));
  EXPECT_EQ(log.lines, std::vector<std::string>{
                           line("page 9 certificate error for 'expired.example': load failed")});
  // Keeps only the first of the actions gathered so far, so the next count starts from one.
  player.certificate_actions.erase(player.certificate_actions.begin() + 1,
                                   player.certificate_actions.end());

  log.lines.clear();
  player.play(documented("certificate errors of a document's resources"));
  // Four is the one action kept above plus three from this row: every failing resource is
  // cancelled, although the three together write a single line.
  EXPECT_EQ(player.certificate_actions, (std::vector<int>(4, kCertificateErrorCancel)));
  EXPECT_EQ(log.lines, std::vector<std::string>{line(
                           "page 9 certificate error for 'cdn.expired.example': load failed")});
  // The next document names the host again.
  player.play(documented("ordinary load"));
  // Cleared after the load rather than before it, so the count below covers only the second round
  // of resource errors.
  log.lines.clear();
  player.play(documented("certificate errors of a document's resources"));
  EXPECT_EQ(log.lines.size(), 1u);

  Runtime shell_runtime;
  auto shell = view_of(shell_runtime, shell_settings());
  ASSERT_NE(shell, nullptr);
  log.lines.clear();
  Player shell_player(shell_runtime);
  shell_player.raise(certificate(L"https://[::1]:4443/api", kCertificateIsInvalid));
  EXPECT_EQ(shell_player.certificate_actions, std::vector<int>{kCertificateErrorCancel});
  EXPECT_EQ(log.lines,
            std::vector<std::string>{line("shell certificate error for '[::1]': load failed")});
}

TEST_F(WebView2RefusalTest, FrameNavigationsOutsideTheWebNeverReachTheSystem) {
  // One answer for each navigation of the "frame navigations" row, in its order: the first four go
  // through and the last five are cancelled. Index 4, the first TRUE, is the mailto: address
  // checked further down.
  const std::vector<BOOL> web_only = {FALSE, FALSE, FALSE, FALSE, TRUE, TRUE, TRUE, TRUE, TRUE};
  {
    // Without a rule of the owner's, the adapter's own: the web, about:, data: and blob:.
    Runtime runtime;
    WebViewSettings settings = page_settings();
    // Removes any rule the page settings brought along, so that the answers can only come from the
    // adapter.
    settings.on_frame_navigation = nullptr;
    auto view = view_of(runtime, std::move(settings));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(runtime.frame_starting_handler);
    Player player(runtime);
    player.play(documented("frame navigations"));
    EXPECT_EQ(player.frames_cancelled, web_only);
    EXPECT_TRUE(player.cancelled.empty()) << "the top-level rule never saw a frame";
  }
  {
    // The owner's rule decides, and hears of every external launch, which is refused whatever
    // it answers.
    Runtime runtime;
    WebViewSettings settings = page_settings();
    // The rule below writes here by reference. Declared before the view, the list is destroyed
    // after it, so a late call from the view still finds it.
    std::vector<std::string> asked;
    settings.on_frame_navigation = [&](std::string_view url) {
      // The string_view need not outlive the call, so the address is copied into a string of its
      // own.
      asked.emplace_back(url);
      return platform::web_frame_decision(url);
    };
    auto view = view_of(runtime, std::move(settings));
    ASSERT_NE(view, nullptr);
    Player player(runtime);
    player.play(documented("frame navigations"));
    EXPECT_EQ(player.frames_cancelled, web_only);
    // Nine navigations and nine questions: the rule is asked once for each, including those it
    // refuses.
    EXPECT_EQ(asked.size(), 9u);
    EXPECT_EQ(asked[4], "mailto:someone@example.com");
    // Emptied so that the comparison below holds only the addresses of the two external launches.
    asked.clear();
    ASSERT_TRUE(runtime.external_scheme_handler) << "unhandled, the runtime asks to open an app";
    player.play(documented("external scheme launch"));
    EXPECT_EQ(player.schemes_cancelled, (std::vector<BOOL>{TRUE, TRUE}));
    EXPECT_EQ(asked,
              (std::vector<std::string>{"ms-settings:privacy", "mailto:someone@example.com"}));
  }
  {
    // The shell's frames are named in its own scheme.
    Runtime runtime;
    WebViewSettings settings = shell_settings();
    std::vector<std::string> asked;
    settings.on_frame_navigation = [&](std::string_view url) {
      asked.emplace_back(url);
      // Allows everything on purpose: when the launches below are still cancelled, that cannot be
      // this rule's doing.
      return NavigationDecision::allow;
    };
    auto view = view_of(runtime, std::move(settings));
    ASSERT_NE(view, nullptr);
    Player player(runtime);
    player.raise(frame_starting(L"https://velto.invalid/frame.html"));
    EXPECT_EQ(asked, std::vector<std::string>{"velto://localhost/frame.html"});
    player.play(documented("external scheme launch"));
    EXPECT_EQ(player.schemes_cancelled, (std::vector<BOOL>{TRUE, TRUE})) << "whatever it answers";
  }
  {
    // A runtime without LaunchingExternalUriScheme: the frame rule still cancels them.
    Runtime runtime;
    // Set before view_of, because the view attaches to the event while it is being created. Unlike
    // the interfaces in RuntimeThatCannotRefuseBuildsNoView, this one may be absent and the view
    // is still built.
    runtime.has_webview18 = false;
    auto view = view_of(runtime, page_settings());
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(runtime.external_scheme_handler);
    Player player(runtime);
    player.play(documented("frame navigations"));
    EXPECT_EQ(player.frames_cancelled, web_only);
  }
}

TEST_F(WebView2RefusalTest, SettingsReadBackForShellAndPages) {
  struct Case {
    const char* name;
    bool shell;
    // The two menu fields go together: with menus switched off there is nothing to pare down, so
    // the shell needs no handler, while a page keeps menus on and must have one.
    BOOL context_menus;
    bool menu_handler;
  };
  const Case cases[] = {
      {"shell: no menu at all", true, FALSE, false},
      {"page: the runtime's menu, pared down", false, TRUE, true},
  };
  for (const Case& c : cases) {
    Runtime runtime;
    auto view = view_of(runtime, c.shell ? shell_settings() : page_settings());
    ASSERT_NE(view, nullptr) << c.name;
    // An empty optional differs from one that holds FALSE. The checks here therefore fail for a
    // setting the adapter never wrote, not just for one written with the wrong value.
    EXPECT_EQ(runtime.context_menus, std::optional<BOOL>(c.context_menus)) << c.name;
    EXPECT_EQ(static_cast<bool>(runtime.context_menu_handler), c.menu_handler) << c.name;
    EXPECT_EQ(runtime.browser_keys, std::optional<BOOL>(FALSE)) << c.name;
    EXPECT_EQ(runtime.general_autofill, std::optional<BOOL>(FALSE)) << c.name;
    EXPECT_EQ(runtime.password_autosave, std::optional<BOOL>(FALSE)) << c.name;
    // The PDF viewer's save, print, save-as, fullscreen and "more" buttons.
    EXPECT_EQ(runtime.hidden_pdf_items, std::optional<int>(0x1 | 0x2 | 0x4 | 0x800 | 0x1000))
        << c.name;
    // The guard has to come first in the list, ahead of any other script the view adds to a
    // document, so that it is in place before they run.
    EXPECT_EQ(runtime.document_scripts.front(), platform::kRefusalGuardScript) << c.name;
  }
}

// Each of these four interfaces is needed for a refusal or a setting that has no fallback, so its
// absence fails the creation with an error that names it.
TEST_F(WebView2RefusalTest, RuntimeThatCannotRefuseBuildsNoView) {
  struct Case {
    // A pointer to member lets each row of the table name the flag to switch off, so one loop can
    // serve all four.
    bool Runtime::*missing;
    const char* error;
  };
  const Case cases[] = {
      {&Runtime::has_settings3,
       "WebView2 error: this runtime cannot turn off its browser keys (ICoreWebView2Settings3 "
       "missing)"},
      {&Runtime::has_settings4,
       "WebView2 error: this runtime cannot turn off autofill (ICoreWebView2Settings4 missing)"},
      {&Runtime::has_settings7,
       "WebView2 error: this runtime cannot hide the PDF viewer's save buttons "
       "(ICoreWebView2Settings7 missing)"},
      {&Runtime::has_webview14,
       "WebView2 error: this runtime cannot refuse certificate errors (ICoreWebView2_14 "
       "missing)"},
  };
  for (const Case& c : cases) {
    Runtime runtime;
    // Only this flag changes on a fresh runtime. The error must then name this interface, whatever
    // order the adapter checks them in.
    runtime.*c.missing = false;
    // Calls the factory directly, because view_of would record the expected failure as a test
    // failure.
    const auto view =
        platform::create_webview2_web_view(parent.hwnd, page_settings(), runtime.starter());
    // Must be an ASSERT: reading error() from a result that holds a view is not allowed.
    ASSERT_FALSE(view.has_value()) << c.error;
    EXPECT_EQ(view.error(), c.error);
    EXPECT_TRUE(runtime.navigated.empty()) << "nothing was loaded in a view that would allow it";
  }
}

// The handler edits the menu's own list in place, so the test reads the result back from the
// arguments it passed in.
TEST_F(WebView2RefusalTest, PageMenuKeepsEditingEntriesOnly) {
  Runtime runtime;
  auto view = view_of(runtime, page_settings());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(runtime.context_menu_handler);
  // Names as the runtime gives them (the English label in lower camel case).
  const auto menu =
      com_ptr<ContextMenuArgs>::attach(new ContextMenuArgs({L"back",
                                                            L"forward",
                                                            L"reload",
                                                            L"saveAs",
                                                            L"print",
                                                            L"webCapture",
                                                            L"share",
                                                            L"createQrCodeForThisPage",
                                                            L"castMedia",
                                                            L"readAloud",
                                                            L"inspectElement",
                                                            L"separator",
                                                            L"openLinkInNewWindow",
                                                            L"saveLinkAs",
                                                            L"copyLink",
                                                            L"saveImageAs",
                                                            L"copyImage",
                                                            L"undo",
                                                            L"redo",
                                                            L"cut",
                                                            L"copy",
                                                            L"paste",
                                                            L"pasteAsPlainText",
                                                            L"selectAll",
                                                            L"emoji",
                                                            L"extension",
                                                            L"custom",
                                                            L"spellCheck",
                                                            L"writingDirection"}));
  EXPECT_EQ(runtime.context_menu_handler->Invoke(runtime.webview, menu.get()), S_OK);
  // Of 29 entries, 11 remain in their original order. The first twelve all go, one after another,
  // which would expose a loop that skips the neighbour of an entry it has just removed. The
  // separator and the "extension" and "custom" entries go as well.
  EXPECT_EQ(menu->names, (std::vector<std::wstring>{L"copyLink", L"copyImage", L"undo", L"redo",
                                                    L"cut", L"copy", L"paste", L"pasteAsPlainText",
                                                    L"selectAll", L"emoji", L"spellCheck"}));
}

TEST_F(WebView2RefusalTest, ShellFullscreenIsEndedWithALinePagesKeepItInTheView) {
  Runtime runtime;
  auto shell = view_of(runtime, shell_settings());
  ASSERT_NE(shell, nullptr);
  ASSERT_TRUE(runtime.fullscreen_handler);
  testing::LogCapture log;
  // The same event is raised on entering and on leaving fullscreen, so the handler must read this
  // flag from the view to tell which one happened. The arguments are null and cannot help.
  runtime.contains_fullscreen = TRUE;
  runtime.fullscreen_handler->Invoke(runtime.webview, nullptr);
  // Stops here if no script was run, since the next line reads the first one.
  ASSERT_EQ(runtime.scripts.size(), 1u);
  EXPECT_NE(runtime.scripts[0].text.find(L"document.exitFullscreen()"), std::wstring::npos);
  runtime.contains_fullscreen = FALSE;  // the element left fullscreen
  runtime.fullscreen_handler->Invoke(runtime.webview, nullptr);
  // Still one script: leaving fullscreen must not trigger another exit, nor a second line in the
  // log.
  EXPECT_EQ(runtime.scripts.size(), 1u);
  EXPECT_EQ(log.lines, std::vector<std::string>{line("shell asked for fullscreen: refused")});

  // A page's element fills the view, which never resizes its window for it.
  Runtime page_runtime;
  RECT before{};
  // Measured before the page view is created and again afterwards, so a view that resized its
  // parent while being set up would show.
  GetWindowRect(parent.hwnd, &before);
  auto page = view_of(page_runtime, page_settings());
  ASSERT_NE(page, nullptr);
  // With fullscreen_in_view set, the adapter attaches no handler at all, so nothing ends a page's
  // fullscreen or reports it.
  EXPECT_FALSE(page_runtime.fullscreen_handler);
  RECT after{};
  GetWindowRect(parent.hwnd, &after);
  EXPECT_TRUE(testing::same_rect(before, after));
}

TEST_F(WebView2RefusalTest, GuardReportsBecomeLinesAndNeverShellMessages) {
  struct Case {
    bool shell;
    const wchar_t* json;
    // Holds finished lines rather than bare text, so that an empty list can stand for a report
    // that must write nothing.
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {false, LR"({"velto-refused":"print"})", {line("page 9 asked for print: refused")}},
      {false,
       LR"({"velto-refused":"file-system-access"})",
       {line("page 9 asked for file-system access: refused")}},
      {false,
       LR"({"velto-refused":"pointer-lock"})",
       {line("page 9 asked for pointer lock: refused")}},
      {false,
       LR"({"velto-refused":"storage-access"})",
       {line("page 9 asked for storage access: refused")}},
      {false,
       LR"({"velto-refused":"media-key-system"})",
       {line("page 9 asked for media key systems: refused")}},
      {true, LR"({"velto-refused":"print"})", {line("shell asked for print: refused")}},
      {true,
       LR"({"velto-refused":"pointer-lock"})",
       {line("shell asked for pointer lock: refused")}},
      {false, LR"({"velto-refused":"camera"})", {}},  // not a report: no line of a page's making
  };
  for (const Case& c : cases) {
    Runtime runtime;
    auto view = view_of(runtime, c.shell ? shell_settings() : page_settings());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(runtime.message_handler);
    testing::LogCapture log;
    const std::wstring source = c.shell ? L"https://velto.invalid/" : L"https://example.com/a";
    // The same report comes three times from one document. A known one must give one line in
    // total, and the unknown "camera" must give none.
    for (int report = 0; report < 3; ++report) {
      const auto args =
          com_ptr<WebMessageArgs>::attach(new WebMessageArgs(source, std::nullopt, c.json));
      runtime.message_handler->Invoke(runtime.webview, args.get());
    }
    EXPECT_EQ(log.lines, c.said) << "one line per document";
    // The list is shared by all the cases and never cleared, so a report passed on to the shell's
    // on_message in one case also fails the check in those after it.
    EXPECT_TRUE(shell_messages.empty());
  }
}

}  // namespace
}  // namespace velto
