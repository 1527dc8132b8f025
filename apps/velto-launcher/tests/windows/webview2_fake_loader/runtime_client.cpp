// A stand-in for an installed runtime's EmbeddedBrowserWebView.dll: its entry checks what the
// adapter passes on the path without the loader (the program's own user-data folder, our
// options) and answers "not supported", so the test can tell that path from the loader's.

#include <windows.h>

#include "platform/windows/webview2_api.hpp"
#include "webview2_fake_loader/expected_folder.hpp"

using namespace velto::platform::wv2;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(int, int runtime_kind, PCWSTR user_data_folder,
                                                IUnknown* options, IUnknown* handler) {
  if (runtime_kind != 0 || !is_expected_user_data_folder(user_data_folder) || options == nullptr ||
      handler == nullptr) {
    return E_INVALIDARG;
  }
  ICoreWebView2EnvironmentOptions* typed = nullptr;
  if (FAILED(options->QueryInterface(ICoreWebView2EnvironmentOptions::kIid,
                                     reinterpret_cast<void**>(&typed)))) {
    return E_INVALIDARG;
  }
  typed->Release();
  return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
}
