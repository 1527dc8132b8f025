// A stand-in for a runtime's EmbeddedBrowserWebView.dll: its entry checks what the adapter
// passes on the path without the loader (the program's own user-data folder, our options),
// records which copy of it was called and with which runtime kind (0 installed, 1 Fixed
// Version) in the process variable VELTO_FAKE_WEBVIEW2_CLIENT as "{kind}|{library path}", and
// answers "not supported", so a test can tell this path from the loader's.

#include <windows.h>

#include <string>

#include "platform/windows/webview2_api.hpp"
#include "webview2_fake_loader/expected_folder.hpp"

using namespace velto::platform::wv2;

namespace {

void record_call(int runtime_kind) {
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&record_call), &self);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  const std::wstring record = std::to_wstring(runtime_kind) + L"|" + path;
  SetEnvironmentVariableW(L"VELTO_FAKE_WEBVIEW2_CLIENT", record.c_str());
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(int, int runtime_kind, PCWSTR user_data_folder,
                                                IUnknown* options, IUnknown* handler) {
  if ((runtime_kind != 0 && runtime_kind != 1) || !is_expected_user_data_folder(user_data_folder) ||
      options == nullptr || handler == nullptr) {
    return E_INVALIDARG;
  }
  ICoreWebView2EnvironmentOptions* typed = nullptr;
  if (FAILED(options->QueryInterface(ICoreWebView2EnvironmentOptions::kIid,
                                     reinterpret_cast<void**>(&typed)))) {
    return E_INVALIDARG;
  }
  typed->Release();
  record_call(runtime_kind);
  return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
}
