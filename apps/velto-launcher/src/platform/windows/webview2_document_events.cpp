#include "platform/windows/webview2_document_events.hpp"

#include <utility>

#include "platform/windows/webview2_refusals.hpp"
#include "platform/windows/webview2_scheme.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {

using namespace wv2;

namespace {

com_ptr<IStream> memory_stream(const std::string& bytes) {
  com_ptr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()))) return nullptr;
  if (!bytes.empty()) {
    ULONG written = 0;
    if (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) ||
        written != bytes.size()) {
      return nullptr;
    }
  }
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return stream;
}

}  // namespace

HRESULT on_web_message(ViewState& state, ICoreWebView2WebMessageReceivedEventArgs* args) {
  // The host takes only what was posted as a string. Anything else is handed on as no text at
  // all, which no command matches, so the message handler rejects it with its usual line;
  // but what the refusal guard reports (an object, never a string) is no message at all.
  LPWSTR text = nullptr;
  const bool posted_as_text = SUCCEEDED(args->TryGetWebMessageAsString(&text));
  std::string message = posted_as_text ? take_cotask_string(text) : std::string();
  if (!posted_as_text && take_refusal_report(state, *args)) return S_OK;
  if (!state.settings.on_message) return S_OK;
  if (!state.scheme_origin.empty()) {
    // Only the shell's own documents speak for the shell.
    LPWSTR source = nullptr;
    if (FAILED(args->get_Source(&source))) return S_OK;
    if (!from_origin(take_cotask_string(source), state.scheme_origin)) return S_OK;
  }
  state.settings.on_message(std::move(message));
  return S_OK;
}

HRESULT on_title_changed(ViewState& state, ICoreWebView2* sender) {
  LPWSTR title = nullptr;
  if (FAILED(sender->get_DocumentTitle(&title))) return S_OK;
  state.settings.on_document_title(take_cotask_string(title));
  return S_OK;
}

HRESULT on_resource_requested(ViewState& state, ICoreWebView2WebResourceRequestedEventArgs* args) {
  com_ptr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR raw = nullptr;
  if (FAILED(request->get_Uri(&raw))) return S_OK;
  const auto uri = to_scheme_uri(take_cotask_string(raw), state.settings.scheme->name);
  if (!uri) return S_OK;

  const SchemeResponse answer = state.settings.scheme->handler(*uri);
  const com_ptr<IStream> body = memory_stream(answer.body);
  if (!body) return E_OUTOFMEMORY;
  com_ptr<ICoreWebView2WebResourceResponse> response;
  const HRESULT created = state.environment->CreateWebResourceResponse(
      body.get(), answer.status, to_wide(reason_phrase(answer.status)).c_str(),
      to_wide(response_header_block(answer)).c_str(), response.put());
  if (FAILED(created)) return created;
  return args->put_Response(response.get());
}

}  // namespace velto::platform
