/*
 * Test hooks driven by environment variables, compiled in only with ORV_GW_TEST_HOOKS; without it
 * every hook is an empty stub. Each hook rereads its variable on every call, so a test can change
 * behaviour between calls. The hooks provide: a trace file of stamped UTF-8 lines, a gateway
 * address, a named event set when a download ends, overwriting a downloaded file, swapping its
 * folder, and lists of folder names. The noexcept hooks swallow every exception, so tracing or
 * test interference never ends a run through an exception. NextProtectedFolderName consumes its
 * list, shortening the variable on each call.
 */
#include "TestHooks.h"

#ifdef ORV_GW_TEST_HOOKS

#include <UniqueHandle.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <vector>

namespace gwplugin {
namespace testhooks {

namespace {

// A value that does not fit is returned as its needed size including the terminator. Example: 600
// characters gives 601, then the second call returns 600. An unset or empty variable gives an
// empty string, as does a value that grew between the calls.
std::wstring Variable(const wchar_t* name) {
  wchar_t small[512];
  DWORD length = GetEnvironmentVariableW(name, small, 512);
  if (length == 0) return std::wstring();
  if (length < 512) return std::wstring(small, length);
  std::vector<wchar_t> large(length);
  DWORD again = GetEnvironmentVariableW(name, large.data(), length);
  if (again == 0 || again >= length) return std::wstring();
  return std::wstring(large.data(), again);
}

// The trace is written by the NSIS thread and, rarely, by workers: one line at a time.
std::mutex& TraceLock() {
  // Created on first use and shared by every thread.
  static std::mutex lock;
  return lock;
}

// "hh:mm:ss.mmm T<thread id> ": when and on which thread, for reading a failed run's trace.
std::wstring Stamp() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t stamp[48];
  // The time takes 13 characters and the thread id the rest. A failed or truncated format gives no
  // stamp, and the line is still written.
  const int length =
      _snwprintf(stamp, 48, L"%02u:%02u:%02u.%03u T%lu ", static_cast<unsigned>(now.wHour),
                 static_cast<unsigned>(now.wMinute), static_cast<unsigned>(now.wSecond),
                 static_cast<unsigned>(now.wMilliseconds), static_cast<unsigned long>(GetCurrentThreadId()));
  return length > 0 && length < 48 ? std::wstring(stamp, static_cast<std::size_t>(length)) : std::wstring();
}

void Append(const std::wstring& line) {
  // The variable is read per line, so tracing starts and stops as the test sets or clears it.
  const std::wstring path = Variable(L"ORV_GW_TEST_TRACE");
  if (path.empty()) return;
  std::wstring text = Stamp() + line + L"\n";
  // The first call only measures. The explicit length leaves the terminator out of the bytes.
  int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  std::vector<char> utf8(static_cast<std::size_t>(bytes));
  if (WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr,
                          nullptr) != bytes)
    return;
  // Only opening and writing are serialised; the conversion above runs unlocked.
  std::lock_guard<std::mutex> hold(TraceLock());
  // The file is opened and closed for each line. FILE_APPEND_DATA puts every write at the end, and
  // the share modes let other writers keep the file open.
  win::UniqueFile file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  DWORD written = 0;
  WriteFile(file.get(), utf8.data(), static_cast<DWORD>(bytes), &written, nullptr);
}

// "export NAME entered" or "export NAME left". The trace must never be the reason something
// fails: nothing it throws gets out.
void TraceExport(const char* kind, const char* name, const wchar_t* what) noexcept {
  try {
    // Each char is widened on its own, so only ASCII names arrive intact.
    Append(std::wstring(kind, kind + std::strlen(kind)) + L" " + std::wstring(name, name + std::strlen(name)) + what);
  } catch (...) {
  }
}

}  // namespace

std::wstring GatewayAddress() { return Variable(L"ORV_GW_TEST_GATEWAY"); }

void Trace(const std::wstring& line) noexcept {
  try {
    Append(line);
  } catch (...) {
  }
}

ExportScope::ExportScope(const char* name, const char* kind) noexcept : m_name(name), m_kind(kind) {
  TraceExport(m_kind, m_name, L" entered");
}

ExportScope::~ExportScope() { TraceExport(m_kind, m_name, L" left"); }

void SignalDownloadEnded() {
  const std::wstring name = Variable(L"ORV_GW_TEST_DOWNLOAD_EVENT");
  if (name.empty()) return;
  // A manual-reset event created or opened by name stays signalled until the test resets it.
  win::UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  if (event) SetEvent(event.get());
}

void DownloadWriteHandleClosed(const std::wstring& path) noexcept {
  try {
    const std::wstring source = Variable(L"ORV_GW_TEST_OVERWRITE_DOWNLOAD");
    if (source.empty()) return;
    std::vector<char> bytes;
    {
      win::UniqueFile from(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
      LARGE_INTEGER size{};
      // Sources above 1 GiB are refused.
      if (!from || !GetFileSizeEx(from.get(), &size) || size.QuadPart > (1 << 30)) {
        Trace(L"test hook: " + source + L" cannot be read");
        return;
      }
      bytes.resize(static_cast<std::size_t>(size.QuadPart));
      DWORD got = 0;
      // An empty source skips the read, and nothing is written later.
      if (!bytes.empty() && (!ReadFile(from.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
                             got != bytes.size())) {
        Trace(L"test hook: " + source + L" cannot be read");
        return;
      }
    }
    // As any process of the user could: the file is open nowhere else at this moment.
    win::UniqueFile to(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER length{};
    DWORD written = 0;
    if (!to || !GetFileSizeEx(to.get(), &length)) {
      Trace(L"test hook: the download " + path + L" cannot be opened for writing, error " +
            std::to_wstring(GetLastError()));
      return;
    }
    // Only the existing length is overwritten. A 1000-byte download with a 300-byte source keeps
    // its last 700 bytes; with a 5000-byte source only the first 1000 are written, and the size
    // stays 1000.
    const DWORD count = static_cast<DWORD>(std::min<LONGLONG>(length.QuadPart, static_cast<LONGLONG>(bytes.size())));
    if (!WriteFile(to.get(), bytes.data(), count, &written, nullptr) || written != count)
      Trace(L"test hook: the download " + path + L" cannot be overwritten, error " + std::to_wstring(GetLastError()));
  } catch (...) {
  }
}

void DownloadChecked(const std::wstring& path) noexcept {
  try {
    const std::wstring replacement = Variable(L"ORV_GW_TEST_SWAP_DOWNLOAD_FOLDER");
    // A path without a backslash is left alone.
    const std::size_t slash = path.find_last_of(L'\\');
    if (replacement.empty() || slash == std::wstring::npos) return;
    const std::wstring folder = path.substr(0, slash);
    // The process id and a counter kept across calls give distinct names: the first swap for
    // "C:\d\f.exe" renames "C:\d" to "C:\d.swapped-<pid>-1".
    static int swaps = 0;
    const std::wstring away =
        folder + L".swapped-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++swaps);
    if (!MoveFileExW(folder.c_str(), away.c_str(), 0)) {
      Trace(L"test hook: the download folder " + folder + L" cannot be renamed, error " +
            std::to_wstring(GetLastError()));
      return;
    }
    // A new folder takes the old name, and the replacement is copied in under the downloaded
    // file's name.
    if (!CreateDirectoryW(folder.c_str(), nullptr) || !CopyFileW(replacement.c_str(), path.c_str(), FALSE))
      Trace(L"test hook: nothing could be put in place of " + path + L", error " + std::to_wstring(GetLastError()));
    else
      Trace(L"test hook: " + path + L" is now " + replacement);
  } catch (...) {
  }
}

std::optional<bool> MadeByElevatedRun(const std::wstring& folderName) noexcept {
  try {
    // Set but empty counts as set: no folder then is an elevated run's.
    if (GetEnvironmentVariableW(L"ORV_GW_TEST_ELEVATED_FOLDERS", nullptr, 0) == 0 &&
        GetLastError() == ERROR_ENVVAR_NOT_FOUND)
      return std::nullopt;
    // Bars around both sides match whole names only: "x|y" with "y" gives "|x|y|", which contains
    // "|y|", but "xy" does not match "y".
    const std::wstring names = L"|" + Variable(L"ORV_GW_TEST_ELEVATED_FOLDERS") + L"|";
    return names.find(L"|" + folderName + L"|") != std::wstring::npos;
  } catch (...) {
    // An exception answers false, not nullopt.
    return false;
  }
}

std::wstring NextProtectedFolderName() noexcept {
  try {
    // Example: "a|b|c" returns "a" and leaves "b|c"; "c" returns "c" and deletes the variable,
    // because a null value removes it.
    const std::wstring names = Variable(L"ORV_GW_TEST_FOLDER_NAMES");
    if (names.empty()) return std::wstring();
    const std::size_t bar = names.find(L'|');
    const std::wstring rest = bar == std::wstring::npos ? std::wstring() : names.substr(bar + 1);
    SetEnvironmentVariableW(L"ORV_GW_TEST_FOLDER_NAMES", rest.empty() ? nullptr : rest.c_str());
    return names.substr(0, bar);
  } catch (...) {
    return std::wstring();
  }
}

}  // namespace testhooks
}  // namespace gwplugin

#else

namespace gwplugin {
namespace testhooks {

// Without the macro the hooks do nothing: empty strings and nullopt tell callers that no test
// setting exists.
std::wstring GatewayAddress() { return std::wstring(); }
void Trace(const std::wstring&) noexcept {}
ExportScope::ExportScope(const char* name, const char* kind) noexcept : m_name(name), m_kind(kind) {}
ExportScope::~ExportScope() {}
void SignalDownloadEnded() {}
void DownloadWriteHandleClosed(const std::wstring&) noexcept {}
void DownloadChecked(const std::wstring&) noexcept {}
std::optional<bool> MadeByElevatedRun(const std::wstring&) noexcept { return std::nullopt; }
std::wstring NextProtectedFolderName() noexcept { return std::wstring(); }

}  // namespace testhooks
}  // namespace gwplugin

#endif
