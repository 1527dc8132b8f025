#include "platform/windows/webview2_script.hpp"

#include <utility>
#include <vector>

#include "platform/windows/webview2_error.hpp"
#include "platform/windows/webview2_process.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {

using namespace wv2;

namespace {

std::string current_source(ICoreWebView2& webview) {
  LPWSTR source = nullptr;
  if (FAILED(webview.get_Source(&source))) return {};
  return take_cotask_string(source);
}

// Whether the view shows a document the script may reach (see start_script).
std::expected<void, std::string> check_document(const ViewState& state, ICoreWebView2& webview,
                                                bool reads_result) {
  if (state.renderer_gone) {
    return std::unexpected(
        std::string("the web process of the view's document ended; its new document has not "
                    "started yet"));
  }
  if (!state.scheme_origin.empty()) {
    if (!from_origin(current_source(webview), state.scheme_origin)) {
      return std::unexpected(std::string("the view shows another document"));
    }
  } else if (reads_result) {
    const std::string source = current_source(webview);
    if (!source.starts_with("http://") && !source.starts_with("https://")) {
      return std::unexpected(std::string("the view shows another document"));
    }
  }
  return {};
}

}  // namespace

std::expected<void, std::string> start_script(const std::shared_ptr<ViewState>& state,
                                              ICoreWebView2& webview, const std::string& script,
                                              ScriptResultCallback on_result) {
  if (auto allowed = check_document(*state, webview, static_cast<bool>(on_result)); !allowed) {
    return allowed;
  }
  const std::uint64_t documents = state->documents;
  std::vector<UINT64> pending;
  for (const auto& [id, navigation] : state->navigations) {
    if (!navigation.committed) pending.push_back(id);
  }
  auto callback = std::make_shared<ScriptResultCallback>(std::move(on_result));
  if (*callback) {
    std::erase_if(state->pending_results, [](const auto& pending) { return pending.expired(); });
    state->pending_results.push_back(callback);
  }
  const std::weak_ptr<ViewState> weak = state;
  const auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      [weak, callback, documents, pending = std::move(pending)](HRESULT result,
                                                                LPCWSTR json) -> HRESULT {
        const auto view = weak.lock();
        if (view && view->closed) return S_OK;
        if (view && SUCCEEDED(result)) renderer_answered(*view);
        if (!*callback) return S_OK;
        ScriptResultCallback deliver = std::exchange(*callback, nullptr);
        bool replaced = view && view->documents != documents;
        for (const UINT64 id : pending) {
          if (!view) break;
          const auto found = view->navigations.find(id);
          if (found != view->navigations.end() && !found->second.committed) replaced = true;
        }
        if (replaced) {
          deliver({ScriptResult::Form::replaced, {}});
        } else if (FAILED(result)) {
          deliver({ScriptResult::Form::failed, webview2_error_text(result)});
        } else {
          // WebView2 hands every value as JSON text.
          deliver({ScriptResult::Form::json, json != nullptr ? from_wide(json) : std::string()});
        }
        return S_OK;
      });
  const HRESULT started = webview.ExecuteScript(to_wide(script).c_str(), handler.get());
  if (FAILED(started)) return std::unexpected(webview2_error_text(started));
  return {};
}

}  // namespace velto::platform
