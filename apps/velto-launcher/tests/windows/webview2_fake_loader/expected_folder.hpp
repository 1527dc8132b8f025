#pragma once

// What both stand-ins (the loader and the installed runtime's client library) require of the
// user-data folder: exactly "{LocalAppData}\qova-velto\WebView2", already created.

#include <shlobj.h>
#include <windows.h>

#include <string>

inline bool is_expected_user_data_folder(PCWSTR folder) {
  if (folder == nullptr) return false;
  PWSTR base = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base) != S_OK) return false;
  const std::wstring expected = std::wstring(base) + L"\\qova-velto\\WebView2";
  CoTaskMemFree(base);
  const DWORD attributes = GetFileAttributesW(folder);
  return expected == folder && attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
