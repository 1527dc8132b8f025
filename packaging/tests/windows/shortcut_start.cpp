// Starts a program the way its Start-menu shortcut does, with this process's standard streams:
//   shortcut_start.exe LNK
// Resolves the shortcut through IShellLinkW (target, arguments, working folder, icon), prints
// them, runs the target in that folder and exits with its exit status (255 when it cannot, or
// when the target outlives 120 s and is ended).
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring widen(const char* text) {
  std::wstring wide(std::char_traits<char>::length(text) + 1, L'\0');
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
  return wide;
}

void print(const char* label, const std::wstring& value) {
  std::string out(value.size() * 3 + 1, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()),
                                    out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  std::printf("%s: %s\n", label, out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: shortcut_start LNK\n");
    return 255;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 255;
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))) ||
      FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) ||
      FAILED(file->Load(widen(argv[1]).c_str(), STGM_READ))) {
    std::fprintf(stderr, "cannot read the shortcut %s\n", argv[1]);
    return 255;
  }
  wchar_t target[MAX_PATH] = {};
  wchar_t arguments[1024] = {};
  wchar_t folder[MAX_PATH] = {};
  wchar_t icon[MAX_PATH] = {};
  int icon_index = -1;
  link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
  link->GetArguments(arguments, 1024);
  link->GetWorkingDirectory(folder, MAX_PATH);
  link->GetIconLocation(icon, MAX_PATH, &icon_index);
  print("target", target);
  print("arguments", arguments);
  print("folder", folder);
  print("icon", std::wstring(icon) + L"," + std::to_wstring(icon_index));
  std::fflush(stdout);
  file->Release();
  link->Release();

  std::wstring command = L"\"" + std::wstring(target) + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(target, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      folder[0] != L'\0' ? folder : nullptr, &startup, &process)) {
    std::fprintf(stderr, "CreateProcessW failed: %lu\n", GetLastError());
    return 255;
  }
  DWORD status = 255;
  if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
    // Ended here, so that the next step never looks at what a still-running program writes.
    std::fprintf(stderr, "the program did not end within 120 s: ended it\n");
    TerminateProcess(process.hProcess, 255);
    WaitForSingleObject(process.hProcess, INFINITE);
  } else {
    GetExitCodeProcess(process.hProcess, &status);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
