/*
 * Wraps the picture and module loaders so that each request can be recorded in a test build, reads
 * registry default values to find the default HTML handler's command, and opens links. Record
 * feeds one shared list, guarded by a single mutex; PictureRequests copies that list and
 * ResetPictureRequests clears it. OpenHyperlink tries ShellExecute first and only then chains
 * GetHtmlOpenCommand, BuildBrowserCommandLine and WideToNarrow. If any step of that chain fails,
 * it gives back the ShellExecute result. HandCursor loads winhlp32.exe only when the system has no
 * hand cursor.
 */
#include "LinkOpen.h"

#include "PluginText.h"
#include "Registry.h"

#include <shellapi.h>

#include <exception>
#include <mutex>
#include <vector>

namespace htmlctrl {

namespace {

#ifdef ORV_HTML_SCAN_COUNT
std::mutex g_requestsLock;
std::vector<std::wstring> g_requests;  // guarded by g_requestsLock
#endif

// Stores kind, name and, for a failed load, " (not loaded)". For example, kind L"file ", name
// L"a.bmp" and loaded false store "file a.bmp (not loaded)". Without ORV_HTML_SCAN_COUNT the body
// reduces to nothing.
void Record(const wchar_t* kind, const std::wstring& name, bool loaded) {
#ifdef ORV_HTML_SCAN_COUNT
  try {
    const std::lock_guard<std::mutex> hold(g_requestsLock);
    g_requests.push_back(kind + name + (loaded ? L"" : L" (not loaded)"));
  } catch (const std::exception&) {
    // A record the test build could not keep is one the test misses, never a failed load.
  }
#else
  (void)kind;
  (void)name;
  (void)loaded;
#endif
}

}  // namespace

// Returns a copy taken under the lock, so the caller reads a fixed snapshot while other threads go
// on recording.
std::vector<std::wstring> PictureRequests() {
#ifdef ORV_HTML_SCAN_COUNT
  const std::lock_guard<std::mutex> hold(g_requestsLock);
  return g_requests;
#else
  return {};
#endif
}

void ResetPictureRequests() {
#ifdef ORV_HTML_SCAN_COUNT
  const std::lock_guard<std::mutex> hold(g_requestsLock);
  g_requests.clear();
#endif
}

HANDLE LoadPictureResource(HMODULE module, WORD id, UINT type, int cx, int cy, UINT flags) {
  HANDLE picture = LoadImageW(module, MAKEINTRESOURCEW(id), type, cx, cy, flags);
  Record(L"resource ", std::to_wstring(id), picture != nullptr);
  return picture;
}

HANDLE LoadPictureFile(const std::wstring& path, UINT type, int cx, int cy, UINT flags) {
  // LR_LOADFROMFILE is added to whatever flags the caller passes, so path is always read as a file
  // name and never as a resource name.
  HANDLE picture = LoadImageW(nullptr, path.c_str(), type, cx, cy, flags | LR_LOADFROMFILE);
  Record(L"file ", path, picture != nullptr);
  return picture;
}

HMODULE LoadResourceOnlyModule(const std::wstring& path) {
  if (path.empty()) return nullptr;
  // The first attempt also asks for the image-resource mapping. When the loader refuses that
  // combination, the plain datafile mapping is tried, and only the final outcome is recorded.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  Record(L"module ", path, module != nullptr);
  return module;
}

bool ReadDefaultValue(HKEY root, const std::wstring& subkey, std::wstring& value) {
  value.clear();
  const win::RegistryKey key(root, subkey.c_str(), KEY_QUERY_VALUE);
  // value was cleared first, so a failed read or an empty value both give false and leave no text
  // from an earlier call.
  return key.ReadString(nullptr, kMaxDefaultValueChars, value) && !value.empty();
}

bool GetHtmlOpenCommand(HKEY classes_root, std::wstring& command) {
  std::wstring html_class;
  // Two lookups: the default value of ".htm" names a class, and that class's "shell\open\command"
  // default value is the command.
  if (!ReadDefaultValue(classes_root, L".htm", html_class)) return false;
  return ReadDefaultValue(classes_root, html_class + L"\\shell\\open\\command", command);
}

bool BuildBrowserCommandLine(const std::wstring& command, const std::wstring& address, std::wstring& line) {
  line.clear();
  if (command.empty() || address.empty()) return false;
  // A double quote, a character below 0x20 or DEL would end or break the quoted argument, so the
  // address is refused rather than altered.
  for (wchar_t c : address)
    if (c == L'"' || c < 0x20 || c == 0x7F) return false;
  // With a command such as `b.exe -url "%1"`, the cut falls before `"%1"` and the line becomes
  // `b.exe -url  "address"`. With neither placeholder present, cut stays npos, substr keeps the
  // whole command, and the address follows it.
  size_t cut = command.find(L"\"%1\"");
  if (cut == std::wstring::npos) cut = command.find(L"%1");
  line = command.substr(0, cut);
  line += L" \"";
  line += address;
  line += L'"';
  return true;
}

HandCursor::HandCursor() {
  m_shared = LoadCursorW(nullptr, IDC_HAND);
  if (m_shared) return;
  wchar_t directory[MAX_PATH];
  const UINT length = GetWindowsDirectoryW(directory, MAX_PATH);
  // Zero means the call failed, and a length this close to MAX_PATH leaves no room for the
  // appended file name.
  if (length == 0 || length >= MAX_PATH - 16) return;
  const std::wstring path = std::wstring(directory) + L"\\winhlp32.exe";
  // UniqueModule frees the module when the constructor returns.
  const win::UniqueModule module(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module) return;
  // Copied while the module is still there: its own cursor goes with it.
  if (HCURSOR cursor = LoadCursorW(module.get(), MAKEINTRESOURCEW(106))) m_copy.reset(CopyIcon(cursor));
}

LRESULT OpenHyperlink(const std::wstring& address, HKEY classes_root) {
  if (address.empty()) return 0;
  const HINSTANCE opened = ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOW);
  const LRESULT result = reinterpret_cast<LRESULT>(opened);
  // ShellExecute reports success with a value above 32; anything else falls through to the
  // registry handler.
  if (result > 32) return result;
  std::wstring command, line;
  if (!GetHtmlOpenCommand(classes_root, command) || !BuildBrowserCommandLine(command, address, line)) return result;
  // Two bytes per wide character, terminator included, leaves room for any character of the ANSI
  // code page.
  std::vector<char> narrow(2 * (line.size() + 1));
  if (!WideToNarrow(line.c_str(), static_cast<int>(narrow.size()), CP_ACP, narrow.data())) return result;
  // WinExec takes only an ANSI command line, which is why the line was narrowed; its result is
  // returned as it stands.
  return static_cast<LRESULT>(WinExec(narrow.data(), SW_SHOW));
}

}  // namespace htmlctrl
