#include "platform/windows/webview2_handlers.hpp"

#include <string_view>
#include <utility>

#include "platform/windows/event_loop.hpp"
#include "platform/windows/webview2_document_events.hpp"
#include "platform/windows/webview2_error.hpp"
#include "platform/windows/webview2_navigation.hpp"
#include "platform/windows/webview2_process.hpp"
#include "platform/windows/webview2_refusals.hpp"
#include "platform/windows/webview2_web_view.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {

using namespace wv2;

namespace {

std::expected<void, std::string> check(HRESULT result) {
  if (FAILED(result)) return std::unexpected(webview2_error_text(result));
  return {};
}

// A script run before every document's own, in place before the first document starts.
std::expected<void, std::string> add_document_script(ICoreWebView2& webview,
                                                     std::wstring_view script) {
  struct Completion {
    bool done = false;
    HRESULT result = E_PENDING;
  };
  auto added = std::make_shared<Completion>();
  const auto handler =
      make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          [added](HRESULT result, LPCWSTR) -> HRESULT {
            added->result = result;
            added->done = true;
            return S_OK;
          });
  if (auto sent = check(
          webview.AddScriptToExecuteOnDocumentCreated(std::wstring(script).c_str(), handler.get()));
      !sent) {
    return sent;
  }
  if (!pump_messages_until([added] { return added->done; })) {
    return std::unexpected(webview2_error_text(HRESULT_FROM_WIN32(ERROR_CANCELLED)));
  }
  return check(added->result);
}

HRESULT on_process_failed(const HandlerContext& context, ICoreWebView2& sender,
                          ICoreWebView2ProcessFailedEventArgs& args) {
  const auto failure = read_process_failure(args, !context.state->scheme_origin.empty());
  if (!failure) return S_OK;
  switch (failure->kind) {
    case ProcessFailure::Kind::renderer_exited:
      on_renderer_exited(*context.state, sender, failure->reason);
      break;
    case ProcessFailure::Kind::renderer_unresponsive:
      on_renderer_unresponsive(context.state, sender);
      break;
    case ProcessFailure::Kind::browser_exited:
      if (const auto environment = context.environment.lock()) {
        environment->browser_process_exited(context.generation, failure->reason);
      }
      break;
  }
  return S_OK;
}

}  // namespace

std::expected<void, std::string> install_handlers(ICoreWebView2Controller&, ICoreWebView2& webview,
                                                  const HandlerContext& context) {
  const auto& state = context.state;
  const WebViewSettings& wanted = state->settings;
  com_ptr<ICoreWebView2Settings> options;
  if (auto got = check(webview.get_Settings(options.put())); !got) return got;
  if (!options) return std::unexpected(webview2_error_text(E_POINTER));
  if (auto set = check(options->put_AreDevToolsEnabled(wanted.developer_tools ? TRUE : FALSE));
      !set) {
    return set;
  }
  // External drops stay as the runtime has them (allowed): a dropped file or link is a
  // navigation, which the view's navigation rule decides, with its line.

  // Always: what no view of the launcher allows, whoever set it up.
  if (auto refusing = install_refusals(webview, *options.get(), state); !refusing) {
    return refusing;
  }
  if (auto added = add_document_script(webview, kRefusalGuardScript); !added) return added;
  EventToken token;

  if (wanted.on_message) {
    if (auto added = add_document_script(webview, kIpcBootstrapScript); !added) return added;
  }
  {
    // Always: the refusal guard reports through posted messages too.
    const auto handler = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
        [state](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
          return args != nullptr ? on_web_message(*state, args) : S_OK;
        });
    if (auto added = check(webview.add_WebMessageReceived(handler.get(), &token)); !added) {
      return added;
    }
  }

  if (wanted.on_document_title) {
    const auto handler = make_handler<ICoreWebView2DocumentTitleChangedEventHandler>(
        [state](ICoreWebView2* sender, IUnknown*) -> HRESULT {
          return sender != nullptr ? on_title_changed(*state, sender) : S_OK;
        });
    if (auto added = check(webview.add_DocumentTitleChanged(handler.get(), &token)); !added) {
      return added;
    }
  }

  {
    // Always: which document a script reaches depends on the navigations under way.
    const auto starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        [state](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
          return args != nullptr ? on_navigation_starting(*state, args) : S_OK;
        });
    if (auto added = check(webview.add_NavigationStarting(starting.get(), &token)); !added) {
      return added;
    }
    const auto loading = make_handler<ICoreWebView2ContentLoadingEventHandler>(
        [state](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) -> HRESULT {
          return args != nullptr ? on_content_loading(*state, args) : S_OK;
        });
    if (auto added = check(webview.add_ContentLoading(loading.get(), &token)); !added) {
      return added;
    }
    const auto completed = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
        [state](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
          return sender != nullptr ? on_navigation_completed(*state, sender, args) : S_OK;
        });
    if (auto added = check(webview.add_NavigationCompleted(completed.get(), &token)); !added) {
      return added;
    }
  }

  {
    // Always: without a handler the runtime would open a browser window of its own.
    const auto handler = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        [state](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
          return args != nullptr ? on_new_window(*state, args) : S_OK;
        });
    if (auto added = check(webview.add_NewWindowRequested(handler.get(), &token)); !added) {
      return added;
    }
  }

  {
    // Always: without a handler the runtime saves downloads into the user's Downloads folder.
    com_ptr<ICoreWebView2_4> with_downloads;
    if (FAILED(webview.QueryInterface(ICoreWebView2_4::kIid,
                                      reinterpret_cast<void**>(with_downloads.put()))) ||
        !with_downloads) {
      if (wanted.on_download_refused) {
        return std::unexpected(std::string(
            "WebView2 error: this runtime cannot refuse downloads (ICoreWebView2_4 missing)"));
      }
    } else {
      const auto handler = make_handler<ICoreWebView2DownloadStartingEventHandler>(
          [state](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
            return args != nullptr ? on_download_starting(*state, args) : S_OK;
          });
      if (auto added = check(with_downloads->add_DownloadStarting(handler.get(), &token)); !added) {
        return added;
      }
    }
  }

  {
    // Always: every view recovers from its renderer and from the browser process ending.
    const auto handler = make_handler<ICoreWebView2ProcessFailedEventHandler>(
        [context](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
          return sender != nullptr && args != nullptr ? on_process_failed(context, *sender, *args)
                                                      : S_OK;
        });
    if (auto added = check(webview.add_ProcessFailed(handler.get(), &token)); !added) {
      return added;
    }
  }

  if (wanted.scheme) {
    const std::wstring filter = to_wide(state->scheme_origin + "/*");
    if (auto added =
            check(webview.AddWebResourceRequestedFilter(filter.c_str(), kWebResourceContextAll));
        !added) {
      return added;
    }
    const auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
        [state](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
          return args != nullptr ? on_resource_requested(*state, args) : S_OK;
        });
    if (auto added = check(webview.add_WebResourceRequested(handler.get(), &token)); !added) {
      return added;
    }
  }
  return {};
}

}  // namespace velto::platform
