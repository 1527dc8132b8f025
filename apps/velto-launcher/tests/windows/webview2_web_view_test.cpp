// The WebView2 adapter driven by a fake runtime: creation, the nested pump, and every runtime
// event turned into the launcher's callbacks.

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "bridge/shell_event.hpp"
#include "bridge/shell_message.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/log_capture.hpp"
#include "pages/capture.hpp"
#include "pages/page_callbacks.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/webview2_refusals.hpp"
#include "platform/windows/webview2_scheme.hpp"
#include "platform/windows/webview2_web_view.hpp"
#include "shell/shell_view_guard.hpp"
#include "windows/webview2_fake_runtime.hpp"
#include "windows/webview2_test_window.hpp"

namespace velto {
namespace {

using namespace testing::wv2fake;
using platform::WebViewSettings;
using testing::ParentWindow;
using testing::same_rect;

std::string error_prefix(HRESULT result) {
  char text[40];
  std::snprintf(text, sizeof text, "WebView2 error: 0x%08lX ", static_cast<unsigned long>(result));
  return text;
}

class WebView2AdapterTest : public ::testing::Test {
 protected:
  std::unique_ptr<platform::WebView> create(WebViewSettings settings) {
    auto view =
        platform::create_webview2_web_view(parent.hwnd, std::move(settings), runtime.starter());
    EXPECT_TRUE(view.has_value()) << (view ? "" : view.error());
    return view ? std::move(*view) : nullptr;
  }

  WebViewSettings shell_settings() {
    WebViewSettings settings;
    settings.start_url = "velto://localhost/?api=http://127.0.0.1:4000&token=tok";
    settings.scheme = platform::PrivateScheme{
        "velto", [this](std::string_view uri) {
          scheme_requests.emplace_back(uri);
          return platform::SchemeResponse{
              200, {{"Content-Type", "text/html"}, {"Pragma", "no-cache"}}, "<p>hi</p>"};
        }};
    settings.on_message = [this](std::string message) { handle_shell_message(message, proxy); };
    settings.on_document_title = [this](std::string title) { titles.push_back(title); };
    return settings;
  }

  template <class Event>
  const Event* only_event() {
    if (queue->events.size() != 1) return nullptr;
    return std::get_if<Event>(&queue->events.front());
  }

  Runtime runtime;
  ParentWindow parent;
  std::shared_ptr<testing::FakeQueue> queue = std::make_shared<testing::FakeQueue>();
  platform::EventProxy proxy{queue};
  std::vector<std::string> scheme_requests;
  std::vector<std::string> titles;
};

TEST_F(WebView2AdapterTest, ShellWebViewIsSetUpBeforeItsFirstNavigation) {
  auto view = create(shell_settings());
  ASSERT_NE(view, nullptr);

  EXPECT_EQ(runtime.browser_arguments,
            L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            L"--autoplay-policy=no-user-gesture-required");
  ASSERT_TRUE(runtime.dev_tools.has_value());
  EXPECT_EQ(*runtime.dev_tools, FALSE);
  // The refusal guard and window.ipc are injected (and acknowledged) before the start URL is
  // loaded.
  ASSERT_EQ(runtime.calls,
            (std::vector<std::string>{"AddScriptToExecuteOnDocumentCreated",
                                      "AddScriptToExecuteOnDocumentCreated", "Navigate"}));
  ASSERT_EQ(runtime.document_scripts.size(), 2u);
  EXPECT_EQ(runtime.document_scripts.front(), platform::kRefusalGuardScript);
  const std::wstring& script = runtime.document_scripts.back();
  for (const wchar_t* part : {L"Object.freeze", L"Object.defineProperty(window, 'ipc'",
                              L"writable: false", L"channel.postMessage(s)"}) {
    EXPECT_NE(script.find(part), std::wstring::npos) << "missing part of the ipc script";
  }
  EXPECT_EQ(runtime.navigated, L"https://velto.invalid/?api=http://127.0.0.1:4000&token=tok");
  EXPECT_EQ(runtime.filters, (std::vector<std::wstring>{L"https://velto.invalid/*"}));
  // The shell's callbacks, and the refusals every web view has: no window and no download of
  // the runtime's own, no drop that would navigate the shell away.
  EXPECT_TRUE(runtime.message_handler && runtime.title_handler && runtime.resource_handler);
  EXPECT_TRUE(runtime.new_window_handler && runtime.download_handler);
  EXPECT_TRUE(runtime.process_failed_handler) << "the shell recovers from its processes ending";
  // Drops stay allowed: a dropped file or link is a navigation, which the shell's rule
  // refuses with its line (see ShellViewStaysTheShell), instead of a refusal without a word.
  EXPECT_FALSE(runtime.external_drop.has_value());

  ASSERT_FALSE(runtime.bounds.empty());
  EXPECT_TRUE(same_rect(runtime.bounds.back(), parent.client()));
  SetWindowPos(parent.hwnd, nullptr, 0, 0, 500, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(same_rect(runtime.bounds.back(), parent.client())) << "bounds follow WM_SIZE";

  view.reset();
  EXPECT_TRUE(runtime.closed);
  EXPECT_TRUE(runtime.parent_alive_at_close);
}

TEST_F(WebView2AdapterTest, CreationFailuresAreReportedWithTheirHresult) {
  struct Case {
    const char* name;
    HRESULT Runtime::*answer;
    HRESULT result;
  };
  const Case cases[] = {
      {"the runtime refuses at once", &Runtime::start_result, E_FAIL},
      {"the environment fails", &Runtime::environment_result, E_ACCESSDENIED},
      {"the controller fails", &Runtime::controller_result, E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    Runtime failing;
    failing.*c.answer = c.result;
    auto view =
        platform::create_webview2_web_view(parent.hwnd, shell_settings(), failing.starter());
    ASSERT_FALSE(view.has_value()) << c.name;
    EXPECT_TRUE(view.error().starts_with(error_prefix(c.result))) << c.name << ": " << view.error();
    EXPECT_GT(view.error().size(), error_prefix(c.result).size()) << "the system's message follows";
    EXPECT_TRUE(failing.navigated.empty()) << c.name;
  }
}

TEST_F(WebView2AdapterTest, NestedPumpNeverReentersTheLoopHandler) {
  auto loop = platform::create_event_loop();
  ASSERT_TRUE(loop.has_value()) << loop.error();
  platform::EventProxy loop_proxy = (*loop)->create_proxy();
  ASSERT_TRUE(loop_proxy.post(OpenPage{"first"}).has_value());

  int depth = 0;
  int deepest = 0;
  std::vector<std::string> seen;
  std::unique_ptr<platform::WebView> view;
  // Posted while the web view is being created, from inside the nested pump.
  runtime.on_start = [&] { (void)loop_proxy.post(ClosePage{7}); };

  const int status = (*loop)->run([&](platform::LoopEvent event, platform::WindowTarget&,
                                      platform::ControlFlow& flow) {
    ++depth;
    deepest = std::max(deepest, depth);
    if (auto* app = std::get_if<AppEvent>(&event)) {
      seen.push_back(debug_text(*app));
      if (std::holds_alternative<OpenPage>(*app)) {
        auto created =
            platform::create_webview2_web_view(parent.hwnd, shell_settings(), runtime.starter());
        EXPECT_TRUE(created.has_value());
        if (created) view = std::move(*created);
        seen.push_back("created");
      } else if (std::holds_alternative<ClosePage>(*app)) {
        flow.set_exit(0);
      }
    }
    --depth;
  });

  EXPECT_EQ(status, 0);
  EXPECT_EQ(deepest, 1);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], "created");
  EXPECT_EQ(seen[2], "ClosePage { page_id: 7 }") << "the event waited for the handler";
  EXPECT_NE(view, nullptr);
}

TEST_F(WebView2AdapterTest, ShellMessagesReachTheMessageHandlerOnlyFromTheShell) {
  auto view = create(shell_settings());
  ASSERT_NE(view, nullptr);
  const auto send = [&](std::wstring source, std::optional<std::wstring> text, std::wstring json) {
    const auto args = com_ptr<ICoreWebView2WebMessageReceivedEventArgs>::attach(
        new WebMessageArgs(std::move(source), std::move(text), std::move(json)));
    runtime.message_handler->Invoke(runtime.webview, args.get());
  };

  send(L"https://velto.invalid/?api=x", L"{\"cmd\":\"list_pages\"}", L"");
  ASSERT_NE(only_event<ListPages>(), nullptr);
  queue->events.clear();

  // A document from elsewhere that ended up in the shell's web view is not the shell.
  send(L"https://velto.invalid.example/", L"{\"cmd\":\"list_pages\"}", L"");
  send(L"https://example.com/", L"{\"cmd\":\"list_pages\"}", L"");
  EXPECT_TRUE(queue->events.empty());

  // The host takes posted strings only: an object is rejected, whatever its JSON says.
  testing::LogCapture log;
  send(L"https://velto.invalid/", std::nullopt, L"{\"cmd\":\"list_pages\"}");
  EXPECT_TRUE(queue->events.empty());
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "[QOVA Velto] host IPC: rejected malformed or unsupported message\n"}));
}

TEST_F(WebView2AdapterTest, SchemeRequestsReachTheServerAsVeltoUris) {
  auto view = create(shell_settings());
  ASSERT_NE(view, nullptr);
  for (const wchar_t* uri :
       {L"https://velto.invalid/?api=x", L"https://velto.invalid/app/main.js?v=2#top",
        L"https://elsewhere.example/x.js"}) {
    const auto args =
        com_ptr<ICoreWebView2WebResourceRequestedEventArgs>::attach(new ResourceRequestedArgs(uri));
    runtime.resource_handler->Invoke(runtime.webview, args.get());
  }
  EXPECT_EQ(scheme_requests, (std::vector<std::string>{"velto://localhost/?api=x",
                                                       "velto://localhost/app/main.js?v=2"}));
  ASSERT_EQ(runtime.responses.size(), 2u);
  EXPECT_EQ(runtime.responses[0].status, 200);
  EXPECT_EQ(runtime.responses[0].reason, L"OK");
  EXPECT_EQ(runtime.responses[0].headers, L"Content-Type: text/html\r\nPragma: no-cache");
  EXPECT_EQ(runtime.responses[0].body, "<p>hi</p>");
}

TEST_F(WebView2AdapterTest, DocumentTitleChangesReachTheTitleCallback) {
  auto view = create(shell_settings());
  ASSERT_NE(view, nullptr);
  runtime.title = L"QOVA Velto \u2013 Start";
  runtime.title_handler->Invoke(runtime.webview, nullptr);
  EXPECT_EQ(titles, (std::vector<std::string>{"QOVA Velto \xE2\x80\x93 Start"}));
}

TEST_F(WebView2AdapterTest, PageWebViewTurnsRuntimeEventsIntoAppEvents) {
  auto view = create(page_web_view_settings("https://example.com", proxy, 5));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(runtime.navigated, L"https://example.com");
  // A page gets the refusal guard only, and hears posted messages only for its reports.
  EXPECT_EQ(runtime.document_scripts,
            std::vector<std::wstring>{std::wstring(platform::kRefusalGuardScript)});
  EXPECT_TRUE(runtime.filters.empty());
  EXPECT_TRUE(runtime.message_handler);
  EXPECT_FALSE(runtime.title_handler || runtime.resource_handler);

  // A new window becomes OpenPage and is denied to the runtime.
  const auto window = com_ptr<NewWindowArgs>::attach(new NewWindowArgs(L"https://example.org/"));
  runtime.new_window_handler->Invoke(runtime.webview, window.get());
  EXPECT_EQ(window->handled, TRUE);
  const auto* open = only_event<OpenPage>();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->url, "https://example.org/");
  queue->events.clear();

  // The navigation rule decides; a cancelled navigation's completion is no page load.
  const auto blocked =
      com_ptr<NavigationStartingArgs>::attach(new NavigationStartingArgs(L"file:///C:/", 1));
  runtime.starting_handler->Invoke(runtime.webview, blocked.get());
  EXPECT_EQ(blocked->cancelled, TRUE);
  const auto allowed = com_ptr<NavigationStartingArgs>::attach(
      new NavigationStartingArgs(L"https://example.com/a", 2));
  runtime.starting_handler->Invoke(runtime.webview, allowed.get());
  EXPECT_EQ(allowed->cancelled, FALSE);

  runtime.source = L"https://example.com/a";
  const auto cancelled_end = com_ptr<ICoreWebView2NavigationCompletedEventArgs>::attach(
      new NavigationCompletedArgs(1, FALSE));
  runtime.completed_handler->Invoke(runtime.webview, cancelled_end.get());
  EXPECT_TRUE(queue->events.empty());

  const auto committed =
      com_ptr<ICoreWebView2ContentLoadingEventArgs>::attach(new ContentLoadingArgs(2, FALSE));
  runtime.loading_handler->Invoke(runtime.webview, committed.get());
  const auto finished = com_ptr<ICoreWebView2NavigationCompletedEventArgs>::attach(
      new NavigationCompletedArgs(2, TRUE));
  runtime.completed_handler->Invoke(runtime.webview, finished.get());
  const auto* loaded = only_event<LoadFinished>();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->page_id, 5u);
  EXPECT_EQ(loaded->url, "https://example.com/a");
}

TEST_F(WebView2AdapterTest, ScriptCompletionReachesTheCaptureCallbackOnce) {
  auto view = create(page_web_view_settings("https://example.com", proxy, 3));
  ASSERT_NE(view, nullptr);
  runtime.source = L"https://example.com/x";
  ASSERT_TRUE(view->evaluate_script(std::string(kCaptureScript),
                                    make_capture_callback(proxy, 3, "https://example.com/x"))
                  .has_value());
  ASSERT_EQ(runtime.scripts.size(), 1u);
  EXPECT_EQ(runtime.scripts[0].text,
            L"document.documentElement ? document.documentElement.outerHTML : \"\"");
  runtime.scripts[0].handler->Invoke(S_OK, L"\"<html>\\u00e9</html>\"");
  runtime.scripts[0].handler->Invoke(S_OK, L"\"again\"");  // a second answer is ignored

  const auto* captured = only_event<PageCaptured>();
  ASSERT_NE(captured, nullptr);
  EXPECT_EQ(captured->page_id, 3u);
  EXPECT_EQ(captured->url, "https://example.com/x");
  EXPECT_EQ(captured->html, "<html>\xC3\xA9</html>");
}

TEST_F(WebView2AdapterTest, RefusedScriptIsADispatchFailureWithTheHresult) {
  auto view = create(shell_settings());
  ASSERT_NE(view, nullptr);
  runtime.source = L"https://velto.invalid/?api=x";
  runtime.execute_script_result = E_INVALIDARG;
  testing::LogCapture log;
  dispatch_shell_event(*view, "closed", {{"page_id", 1}});
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.lines[0].starts_with("[QOVA Velto] host->shell 'closed' dispatch failed: " +
                                       error_prefix(E_INVALIDARG)))
      << log.lines[0];

  bool called = false;
  const auto refused = view->evaluate_script("1", [&](platform::ScriptResult) { called = true; });
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with(error_prefix(E_INVALIDARG)));
  EXPECT_FALSE(called);
}

TEST_F(WebView2AdapterTest, ControllerFollowsItsWindowAndClosesBeforeItGoes) {
  ShowWindow(parent.hwnd, SW_SHOWNOACTIVATE);
  auto view = create(page_web_view_settings("https://example.com", proxy, 2));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(runtime.parent, parent.hwnd);

  const int notices = runtime.position_notices;
  SetWindowPos(parent.hwnd, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_GT(runtime.position_notices, notices) << "a move is passed on to the runtime";

  const int moves = runtime.focus_moves;
  SendMessageW(parent.hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
  EXPECT_GT(runtime.focus_moves, moves) << "activation hands the focus to the web view";
  const int after_activation = runtime.focus_moves;
  SendMessageW(parent.hwnd, WM_SETFOCUS, 0, 0);
  EXPECT_GT(runtime.focus_moves, after_activation) << "and so does the window's own focus";

  ShowWindow(parent.hwnd, SW_MINIMIZE);
  ASSERT_FALSE(runtime.visibility.empty());
  EXPECT_EQ(runtime.visibility.back(), FALSE) << "invisible while minimised";
  ShowWindow(parent.hwnd, SW_RESTORE);
  EXPECT_EQ(runtime.visibility.back(), TRUE) << "visible again once restored";
  EXPECT_TRUE(same_rect(runtime.bounds.back(), parent.client()));

  // The page's window goes first (as a page is released): the controller is closed while the
  // window still exists, and the view, released afterwards, reaches nothing.
  DestroyWindow(parent.hwnd);
  EXPECT_TRUE(runtime.closed);
  EXPECT_TRUE(runtime.parent_alive_at_close);
  const auto late = view->evaluate_script("1");
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(late.error().starts_with(error_prefix(HRESULT_FROM_WIN32(ERROR_INVALID_STATE))));
  view.reset();
}

TEST_F(WebView2AdapterTest, ReleasedViewNoLongerFollowsItsWindow) {
  auto view = create(page_web_view_settings("https://example.com", proxy, 2));
  ASSERT_NE(view, nullptr);
  view.reset();
  EXPECT_TRUE(runtime.closed && runtime.parent_alive_at_close);
  const int notices = runtime.position_notices;
  const std::size_t sizes = runtime.bounds.size();
  SetWindowPos(parent.hwnd, nullptr, 10, 10, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(parent.hwnd, WM_SETFOCUS, 0, 0);
  EXPECT_EQ(runtime.position_notices, notices);
  EXPECT_EQ(runtime.bounds.size(), sizes);
}

TEST_F(WebView2AdapterTest, WindowThatReleasesItsViewWhileHandlingAMessageIsSafe) {
  // A window procedure that releases the view in the middle of a message (as the loop's
  // handler may on a close request): the subclass must not touch it afterwards.
  auto view = create(page_web_view_settings("https://example.com", proxy, 2));
  ASSERT_NE(view, nullptr);
  static std::unique_ptr<platform::WebView>* releasing = nullptr;
  releasing = &view;
  SetWindowLongPtrW(parent.hwnd, GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(+[](HWND hwnd, UINT message, WPARAM w, LPARAM l) {
                      if (message == WM_ACTIVATE && releasing != nullptr) releasing->reset();
                      return DefWindowProcW(hwnd, message, w, l);
                    }));
  SendMessageW(parent.hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
  releasing = nullptr;
  EXPECT_EQ(view, nullptr);
  EXPECT_TRUE(runtime.closed);
}

TEST_F(WebView2AdapterTest, RuleSeesTopLevelNavigationsOnly) {
  auto view = create(page_web_view_settings("https://example.com", proxy, 4));
  ASSERT_NE(view, nullptr);
  // The rule hangs on NavigationStarting, which the runtime raises for the top-level document
  // only; frame navigations (about:blank, srcdoc, data:, blob: iframes) have their own event,
  // which goes to the frame rule instead (see the frame navigation rows).
  EXPECT_TRUE(runtime.starting_handler);
  EXPECT_TRUE(runtime.frame_starting_handler);
  EXPECT_NE(static_cast<IUnknown*>(runtime.frame_starting_handler.get()),
            static_cast<IUnknown*>(runtime.starting_handler.get()));
  struct Case {
    const wchar_t* uri;
    BOOL cancelled;
  };
  const Case cases[] = {{L"file:///C:/", TRUE},
                        {L"about:blank", TRUE},
                        {L"data:text/html,x", TRUE},
                        {L"https://example.com/b", FALSE},
                        {L"http://127.0.0.1/", FALSE}};
  UINT64 id = 1;
  for (const Case& c : cases) {
    const auto args =
        com_ptr<NavigationStartingArgs>::attach(new NavigationStartingArgs(c.uri, id++));
    runtime.starting_handler->Invoke(runtime.webview, args.get());
    EXPECT_EQ(args->cancelled, c.cancelled);
  }
}

TEST_F(WebView2AdapterTest, DownloadsAreRefusedInEveryViewWithALineForPages) {
  auto page = create(page_web_view_settings("https://example.com", proxy, 5));
  ASSERT_NE(page, nullptr);
  testing::LogCapture log;
  const auto download = com_ptr<DownloadStartingArgs>::attach(
      new DownloadStartingArgs(L"https://example.com/report.pdf"));
  runtime.download_handler->Invoke(runtime.webview, download.get());
  EXPECT_EQ(download->cancelled, TRUE);
  EXPECT_EQ(download->handled, TRUE) << "no download dialog either";
  EXPECT_EQ(log.lines, (std::vector<std::string>{"[QOVA Velto] page 5 download refused: "
                                                 "'https://example.com/report.pdf'\n"}));
  EXPECT_TRUE(queue->events.empty()) << "the page stays as it was";

  Runtime shell_runtime;
  auto shell =
      platform::create_webview2_web_view(parent.hwnd, shell_settings(), shell_runtime.starter());
  ASSERT_TRUE(shell.has_value());
  log.lines.clear();
  const auto from_shell = com_ptr<DownloadStartingArgs>::attach(
      new DownloadStartingArgs(L"blob:https://velto.invalid/1"));
  shell_runtime.download_handler->Invoke(shell_runtime.webview, from_shell.get());
  EXPECT_EQ(from_shell->cancelled, TRUE);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(WebView2AdapterTest, ShellNavigationRuleSeesItsOwnSchemeNeverTheSubstituteHost) {
  WebViewSettings settings = shell_settings();
  std::vector<std::string> asked;
  settings.on_navigation = [&](std::string_view url) {
    asked.emplace_back(url);
    return url.starts_with("velto://localhost/") ? platform::NavigationDecision::allow
                                                 : platform::NavigationDecision::cancel;
  };
  std::vector<std::string> new_windows;
  settings.on_new_window = [&](std::string url) { new_windows.push_back(std::move(url)); };
  auto view = create(std::move(settings));
  ASSERT_NE(view, nullptr);
  struct Case {
    const wchar_t* uri;
    const char* seen;
    BOOL cancelled;
  };
  const Case cases[] = {
      {L"https://velto.invalid/?api=http://127.0.0.1:4000",
       "velto://localhost/?api=http://127.0.0.1:4000", FALSE},
      {L"https://velto.invalid/app/index.html#x", "velto://localhost/app/index.html", FALSE},
      {L"https://attacker.example/", "https://attacker.example/", TRUE},
      {L"https://velto.invalid.attacker.example/", "https://velto.invalid.attacker.example/", TRUE},
      {L"file:///C:/Users/", "file:///C:/Users/", TRUE},
  };
  UINT64 id = 1;
  for (const Case& c : cases) {
    const auto args =
        com_ptr<NavigationStartingArgs>::attach(new NavigationStartingArgs(c.uri, id++));
    runtime.starting_handler->Invoke(runtime.webview, args.get());
    EXPECT_EQ(asked.back(), c.seen);
    EXPECT_EQ(args->cancelled, c.cancelled) << c.seen;
  }
  const auto window =
      com_ptr<NewWindowArgs>::attach(new NewWindowArgs(L"https://velto.invalid/other.html"));
  runtime.new_window_handler->Invoke(runtime.webview, window.get());
  EXPECT_EQ(window->handled, TRUE);
  EXPECT_EQ(new_windows, (std::vector<std::string>{"velto://localhost/other.html"}));
}

TEST_F(WebView2AdapterTest, ShellViewStaysTheShell) {
  // The launcher's own guard, seen through the adapter: the substitute host is the shell's.
  WebViewSettings settings = shell_settings();
  guard_shell_view(settings);
  auto view = create(std::move(settings));
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(runtime.starting_handler) << "the shell keeps to its own documents";
  testing::LogCapture log;
  struct Case {
    const wchar_t* uri;
    BOOL cancelled;
  };
  const Case cases[] = {
      {L"https://velto.invalid/?api=http://127.0.0.1:4000&token=QV-abc", FALSE},
      {L"https://velto.invalid", FALSE},
      {L"https://velto.invalid/index.html#top", FALSE},
      {L"https://attacker.example/?token=QV-abc", TRUE},  // a link click or a script
      {L"https://velto.invalid.attacker.example/", TRUE},
      {L"http://velto.invalid/", TRUE},
      {L"file:///C:/Users/me/Downloads/evil.html", TRUE},  // a dropped file
  };
  UINT64 id = 1;
  for (const Case& c : cases) {
    const auto args =
        com_ptr<NavigationStartingArgs>::attach(new NavigationStartingArgs(c.uri, id++));
    runtime.starting_handler->Invoke(runtime.webview, args.get());
    EXPECT_EQ(args->cancelled, c.cancelled);
  }
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "[QOVA Velto] shell view navigation cancelled: "
                "'https://attacker.example/?token=\xE2\x80\xA6'\n",
                "[QOVA Velto] shell view navigation cancelled: "
                "'https://velto.invalid.attacker.example/'\n",
                "[QOVA Velto] shell view navigation cancelled: 'http://velto.invalid/'\n",
                "[QOVA Velto] shell view navigation cancelled: "
                "'file:///C:/Users/me/Downloads/evil.html'\n"}));

  log.lines.clear();
  const auto window = com_ptr<NewWindowArgs>::attach(new NewWindowArgs(L"https://evil.example/"));
  runtime.new_window_handler->Invoke(runtime.webview, window.get());
  EXPECT_EQ(window->handled, TRUE);
  EXPECT_TRUE(queue->events.empty());
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "[QOVA Velto] shell view new window refused: 'https://evil.example/'\n"}));
}

TEST_F(WebView2AdapterTest, EnvironmentThatIsNotOneIsRefusedClearly) {
  runtime.environment_answers = false;
  auto view = platform::create_webview2_web_view(parent.hwnd, shell_settings(), runtime.starter());
  ASSERT_FALSE(view.has_value());
  EXPECT_EQ(view.error(),
            "WebView2 error: the environment the runtime returned does not answer for "
            "ICoreWebView2Environment (0x80004002)");
  EXPECT_EQ(runtime.parent, nullptr) << "nothing was asked of it";
}

TEST(WebView2Runtime, LoaderBesideTheProgramIsCalledWithTheOptions) {
  // The stand-in loader lives in its own folder; the program's file itself need not exist.
  wchar_t test_program[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, test_program, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::wstring folder(test_program, length);
  folder.resize(folder.find_last_of(L'\\'));
  const auto runtime =
      platform::find_webview2_runtime(folder + L"\\fake_webview2_loader\\velto-launcher.exe");
  ASSERT_TRUE(runtime.has_value()) << runtime.error();

  ParentWindow parent;
  const auto view = platform::create_webview2_web_view(parent.hwnd, WebViewSettings{}, *runtime);
  ASSERT_FALSE(view.has_value());
  // The stand-in answers "not found" only when it got our browser arguments, no browser folder
  // and the user-data folder under the user's local application data, already created.
  EXPECT_TRUE(view.error().starts_with(error_prefix(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))))
      << view.error();
}

TEST(WebView2Scheme, StartUrlAndRequestUrisMapBetweenTheSchemeAndItsHost) {
  struct Case {
    std::string_view url;
    std::string_view substitute;
  };
  const Case starts[] = {
      {"velto://localhost/?api=http://h:1&token=t",
       "https://velto.invalid/?api=http://h:1&token=t"},
      {"velto://localhost", "https://velto.invalid"},
      {"velto://localhostile/", "velto://localhostile/"},
      {"https://example.com/", "https://example.com/"},
  };
  for (const Case& c : starts) EXPECT_EQ(platform::to_substitute_url(c.url, "velto"), c.substitute);

  struct Request {
    std::string_view uri;
    std::optional<std::string> scheme_uri;
  };
  const Request requests[] = {
      {"https://velto.invalid", "velto://localhost/"},
      {"https://velto.invalid?q=1", "velto://localhost/?q=1"},
      {"https://velto.invalid/a%20b/c.css?x=%2F", "velto://localhost/a%20b/c.css?x=%2F"},
      {"https://velto.invalid.evil/x", std::nullopt},
      {"http://velto.invalid/x", std::nullopt},
  };
  for (const Request& r : requests)
    EXPECT_EQ(platform::to_scheme_uri(r.uri, "velto"), r.scheme_uri) << r.uri;
}

}  // namespace
}  // namespace velto
