// A stand-in WebView2Loader.dll: its CreateCoreWebView2EnvironmentWithOptions checks what the
// adapter passes (no browser folder, the program's own user-data folder, our options) and
// answers "file not found", as the real loader does when no runtime exists.

#include <windows.h>

#include <cwchar>

#include "platform/windows/webview2_api.hpp"
#include "webview2_fake_loader/expected_folder.hpp"

using namespace velto::platform::wv2;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (browser_folder != nullptr || !is_expected_user_data_folder(user_data_folder) ||
      options == nullptr || handler == nullptr) {
    return E_INVALIDARG;
  }
  LPWSTR arguments = nullptr;
  if (FAILED(options->get_AdditionalBrowserArguments(&arguments)) || arguments == nullptr) {
    return E_INVALIDARG;
  }
  const bool expected = std::wcscmp(arguments,
                                    L"--disable-features=msWebOOUI,msPdfOOUI,"
                                    L"msSmartScreenProtection "
                                    L"--autoplay-policy=no-user-gesture-required") == 0;
  CoTaskMemFree(arguments);
  return expected ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : E_INVALIDARG;
}
