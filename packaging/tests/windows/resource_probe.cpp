// Reads a Windows executable's resources back the way the shell and Explorer do, and checks them:
//   resource_probe.exe EXE VERSION
// The icon group (resource 1, 16 to 256 px, found by ExtractIconExW), the version resource (the
// fixed and the string values) and the application manifest. Exit status 0 when all hold; one
// "FAIL: ..." line per fault otherwise.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++failures;
  }
}

std::wstring widen(std::string_view text) {
  std::wstring wide(text.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return wide;
}

std::string narrow(std::wstring_view text) {
  std::string out(text.size() * 3 + 1, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return out;
}

void check_icons(const std::wstring& exe, HMODULE image) {
  const UINT count = ExtractIconExW(exe.c_str(), -1, nullptr, nullptr, 0);
  check(count >= 1, "ExtractIconExW finds " + std::to_string(count) + " icons");
  HICON large = nullptr;
  HICON small = nullptr;
  check(ExtractIconExW(exe.c_str(), 0, &large, &small, 1) >= 1 && large != nullptr,
        "ExtractIconExW cannot extract icon 0");
  if (large != nullptr) DestroyIcon(large);
  if (small != nullptr) DestroyIcon(small);

  // Icon 0 of "{exe},0" is the first group; it must be resource 1 and hold 16 to 256 px.
  HRSRC group = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  check(group != nullptr, "no icon group with id 1");
  if (group == nullptr) return;
  const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(image, group)));
  const DWORD size = SizeofResource(image, group);
  if (dir == nullptr || size < 6) return check(false, "icon group 1 is unreadable");
  WORD entries = 0;
  std::memcpy(&entries, dir + 4, sizeof entries);
  check(size >= 6u + entries * 14u, "icon group 1 is truncated");
  std::set<int> sizes;
  for (WORD i = 0; i < entries && 6u + (i + 1u) * 14u <= size; ++i) {
    const BYTE width = dir[6 + i * 14];
    sizes.insert(width == 0 ? 256 : width);  // 0 stands for 256
  }
  for (int wanted : {16, 32, 48, 256})
    check(sizes.contains(wanted), "icon group 1 has no " + std::to_string(wanted) + " px image");
}

std::wstring version_string(const std::vector<BYTE>& info, const wchar_t* name) {
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return {};
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

void check_version(const std::wstring& exe, const std::string& version) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  check(size > 0, "GetFileVersionInfoSizeW finds no version resource");
  if (size == 0) return;
  std::vector<BYTE> info(size);
  if (!GetFileVersionInfoW(exe.c_str(), 0, size, info.data()))
    return check(false, "GetFileVersionInfoW fails");

  void* fixed_ptr = nullptr;
  UINT fixed_size = 0;
  if (VerQueryValueW(info.data(), L"\\", &fixed_ptr, &fixed_size) &&
      fixed_size >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(fixed_ptr);
    const std::string file = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                             std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                             std::to_string(HIWORD(fixed->dwFileVersionLS));
    const std::string product = std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwProductVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwProductVersionLS));
    check(file == version, "fixed file version is " + file);
    check(product == version, "fixed product version is " + product);
    check(fixed->dwFileType == VFT_APP, "file type is not an application");
  } else {
    check(false, "no fixed version information");
  }

  const struct {
    const wchar_t* name;
    std::string expected;  // empty: any non-empty text
  } strings[] = {
      {L"FileVersion", version},
      {L"ProductVersion", version},
      {L"ProductName", "QOVA Velto"},
      {L"CompanyName", "QOVA"},
      {L"OriginalFilename", "velto-launcher.exe"},
      {L"FileDescription", ""},
      {L"LegalCopyright", ""},
  };
  for (const auto& entry : strings) {
    const std::string value = narrow(version_string(info, entry.name));
    const std::string name = narrow(entry.name);
    if (entry.expected.empty())
      check(!value.empty(), name + " is empty");
    else
      check(value == entry.expected, name + " is \"" + value + "\"");
  }
}

void check_manifest(HMODULE image) {
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  check(found != nullptr, "no application manifest (RT_MANIFEST 1)");
  if (found == nullptr) return;
  const auto* data = static_cast<const char*>(LockResource(LoadResource(image, found)));
  const std::string manifest(data, data == nullptr ? 0 : SizeofResource(image, found));
  for (const char* wanted :
       {"<dpiAwareness "
        "xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2<",
        "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true<",
        "requestedExecutionLevel level=\"asInvoker\"",
        "supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\""})
    check(manifest.find(wanted) != std::string::npos, std::string("manifest lacks ") + wanted);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: resource_probe EXE VERSION\n");
    return 2;
  }
  const std::wstring exe = widen(argv[1]);
  HMODULE image = LoadLibraryExW(exe.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  check(image != nullptr, std::string("cannot open ") + argv[1] + " for its resources");
  if (image != nullptr) {
    check_icons(exe, image);
    check_manifest(image);
    FreeLibrary(image);
  }
  check_version(exe, argv[2]);
  if (failures == 0)
    std::printf("PASS: icon group, version %s and manifest in %s\n", argv[2], argv[1]);
  return failures == 0 ? 0 : 1;
}
