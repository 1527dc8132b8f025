#include "platform/windows/webview2_process.hpp"

#include <chrono>
#include <iterator>
#include <string_view>

#include "platform/windows/webview2_environment.hpp"
#include "platform/windows/webview2_scheme.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {

using namespace wv2;

std::optional<ProcessFailure> read_process_failure(ICoreWebView2ProcessFailedEventArgs& args,
                                                   bool private_scheme) {
  int kind = -1;
  if (FAILED(args.get_ProcessFailedKind(&kind))) return std::nullopt;
  com_ptr<ICoreWebView2ProcessFailedEventArgs2> detailed;
  int why = -1;
  int exit_code = 0;
  bool has_exit_code = false;
  if (SUCCEEDED(args.QueryInterface(ICoreWebView2ProcessFailedEventArgs2::kIid,
                                    reinterpret_cast<void**>(detailed.put()))) &&
      detailed) {
    if (FAILED(detailed->get_Reason(&why))) why = -1;
    has_exit_code = SUCCEEDED(detailed->get_ExitCode(&exit_code));
  }
  static constexpr std::string_view kReasons[] = {
      "unexpectedly",     "unresponsive",  "terminated",     "crashed",
      "failed to launch", "out of memory", "profile deleted"};
  const std::string_view why_text =
      why >= 0 && why < static_cast<int>(std::size(kReasons)) ? kReasons[why] : "";
  const auto with_reason = [&](std::string text) {
    if (!why_text.empty()) text += ": " + std::string(why_text);
    return text;
  };
  switch (kind) {
    case kRenderProcessExited:
      return ProcessFailure{ProcessFailure::Kind::renderer_exited, with_reason("renderer ended")};
    case kFrameRenderProcessExited:
      // A page's frame from another site: its own renderer, the page itself stays. The shell
      // has no such frames, so for it this is the shell's document going.
      if (!private_scheme) return std::nullopt;
      return ProcessFailure{ProcessFailure::Kind::renderer_exited,
                            with_reason("frame renderer ended")};
    case kRenderProcessUnresponsive:
      return ProcessFailure{ProcessFailure::Kind::renderer_unresponsive,
                            with_reason("renderer not responding")};
    case kBrowserProcessExited: {
      std::string reason(why_text.empty() ? "ended" : why_text);
      if (has_exit_code) reason += ", exit code " + std::to_string(exit_code);
      return ProcessFailure{ProcessFailure::Kind::browser_exited, std::move(reason)};
    }
    default:
      return std::nullopt;  // GPU and utility processes: the runtime restarts them itself
  }
}

void on_renderer_exited(ViewState& state, ICoreWebView2& webview, const std::string& reason) {
  state.renderer_gone = true;
  state.unresponsive = false;  // the hang ended with the process
  const auto now = std::chrono::steady_clock::now();
  const bool reload =
      !state.last_renderer_failure || now - *state.last_renderer_failure >= kRecoveryWindow;
  state.last_renderer_failure = now;
  if (state.settings.on_process_failed) state.settings.on_process_failed(reason, reload);
  if (!reload) return;
  if (state.settings.scheme) {
    webview.Navigate(
        to_wide(to_substitute_url(state.settings.start_url, state.settings.scheme->name)).c_str());
  } else {
    webview.Reload();
  }
}

void on_renderer_unresponsive(const std::shared_ptr<ViewState>& state, ICoreWebView2& webview) {
  if (state->unresponsive) return;  // the same hang, reported again
  state->unresponsive = true;
  if (state->settings.on_responsiveness) state->settings.on_responsiveness(false);
  // The runtime says nothing when the renderer answers again; a script it runs says so. It
  // waits in the renderer's queue until the page's own work lets it run.
  const std::weak_ptr<ViewState> weak = state;
  const auto probe = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      [weak](HRESULT result, LPCWSTR) -> HRESULT {
        if (const auto view = weak.lock(); view && SUCCEEDED(result)) renderer_answered(*view);
        return S_OK;
      });
  webview.ExecuteScript(L"0", probe.get());
}

void renderer_answered(ViewState& state) {
  if (!state.unresponsive) return;
  state.unresponsive = false;
  if (state.settings.on_responsiveness) state.settings.on_responsiveness(true);
}

}  // namespace velto::platform
