/*
 * Gives each install-queue test its own sandbox and helpers: a gtest fixture with a private
 * temporary folder, system-side download folder, registry key and environment variables, plus
 * access to a local HTTPS test gateway and links made on Windows or under Wine. SetUp points TMP
 * and TEMP at the sandbox and publishes the registry root and two record file paths through
 * ORV_PRODUCT_* variables. TearDown undoes each of these, removing host-made links before the
 * folders that hold them. RunQueue drives a queue to its end while pumping messages. Records and
 * StartFolders parse the pipe-separated lines written to the record files.
 */
#include "QueueTestSupport.h"

#include <UniqueHandle.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>

#ifndef ORV_PRODUCTS_DIR
#error "ORV_PRODUCTS_DIR names the folder of the test product installers"
#endif

namespace queue_test {

namespace {

// Sets present only when the value fits the buffer; an absent variable, an empty value or one of
// 32768 characters or more all give false and an empty string.
std::wstring Env(const wchar_t* name, bool& present) {
  wchar_t buffer[32768];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  present = n > 0 && n < 32768;
  return present ? std::wstring(buffer, n) : std::wstring();
}

// The folder must end with a backslash, because entry names are appended to it directly; every
// failure is ignored.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  win::UniqueFind find(FindFirstFileW((folder + L"*").c_str(), &found));
  if (find) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + name;
      // Reparse points are tested before directories, so a linked folder is removed as a link and
      // never descended into.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link goes, not what it leads to (Windows; under Wine the host removes it).
        if (!RemoveDirectoryW(path.c_str())) DeleteFileW(path.c_str());
      } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path + L"\\");
      } else {
        // Clears read-only and similar attributes, which would make DeleteFileW fail.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find.get(), &found));
  }
  // Closes the search handle before removing the folder, so this process no longer holds it open.
  find.reset();
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

// The function-local static makes the lookup and trust happen once per process, on the first call;
// every later call returns the same result, including the same failure text through why.
const testgateway::GatewayInfo* Gateway(std::string* why) {
  struct Holder {
    testgateway::GatewayInfo info;
    std::string failure;
    std::unique_ptr<testgateway::TrustedRootCertificate> trust;
    bool ok = false;
    Holder() {
      if (!testgateway::FindGateway(info, failure)) return;
      // The trust object lives in the static holder, so it lasts for the rest of the process.
      trust.reset(new testgateway::TrustedRootCertificate(info.caDerPath));
      if (!trust->Ok()) {
        failure = "the test CA cannot be trusted: " + trust->Failure() + ", error " + std::to_string(trust->Error());
        return;
      }
      ok = true;
    }
  };
  static Holder holder;
  if (why) *why = holder.failure;
  return holder.ok ? &holder.info : nullptr;
}

// A plain libcurl request: the download task probes the length first, and the request log
// grows by the probe's own line before the body is made.
bool GatewayControl(const std::wstring& pathAndQuery, std::string* body) {
  const testgateway::GatewayInfo* gateway = Gateway();
  if (!gateway) return false;
  const std::wstring wide = gateway->Https(pathAndQuery);
  // Copies each wide character into one byte, which keeps the text intact only for ASCII.
  const std::string url(wide.begin(), wide.end());  // ASCII by construction
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return false;
  std::string received;
  // The unary plus turns the captureless lambda into a plain function pointer, the form curl's
  // variadic setopt needs for a write callback.
  auto write = +[](char* data, size_t size, size_t count, void* out) -> size_t {
    static_cast<std::string*>(out)->append(data, size * count);
    // Returning less than size * count would make curl end the transfer with an error.
    return size * count;
  };
  long status = 0;
  // The chain stops at the first failure; any failed option, failed transfer or status other than
  // 200 returns false and leaves body untouched.
  if (curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str()) != CURLE_OK ||
      curl_easy_setopt(curl.get(), CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)) != CURLE_OK ||
      curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write) != CURLE_OK ||
      curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &received) != CURLE_OK ||
      curl_easy_perform(curl.get()) != CURLE_OK ||
      curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
    return false;
  if (body) *body = received;
  return true;
}

std::wstring ProductInstaller(const std::wstring& name) {
  // The build-time Unix-style folder is turned into a Windows path on each call, then the
  // installer's file name is appended after a backslash.
  return testgateway::UnixPathToWindows(ORV_PRODUCTS_DIR) + L"\\" + name;
}

std::vector<std::uint8_t> ReadBytes(const std::wstring& path) {
  // A missing or unreadable file yields an empty vector, the same as an empty file.
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ReadUtf16File(const std::wstring& path, std::wstring& text, bool& hadBom) {
  text.clear();
  hadBom = false;
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  // An empty result is true only when the file exists, which tells an empty file from a missing
  // one.
  if (bytes.empty()) return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  std::size_t start = 0;
  // Only the little-endian mark FF FE is recognised; without it the bytes are still read as
  // little-endian.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    hadBom = true;
    start = 2;
  }
  for (std::size_t i = start; i + 1 < bytes.size(); i += 2)
    text += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
  // An odd byte count drops the last byte and returns false: a mark plus three bytes gives one
  // character and false.
  return (bytes.size() - start) % 2 == 0;
}

// ---------------------------------------------------------------------------------------------
void QueueSandbox::SetUp() {
  // The process id plus a per-process counter gives each test in a run its own tag, such as
  // "1234-3".
  static int counter = 0;
  const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);

  wchar_t base[MAX_PATH + 1];
  // This still reads the outer TMP or TEMP; the result ends with a backslash, so the sandbox name
  // can be appended.
  ASSERT_NE(0u, GetTempPathW(MAX_PATH + 1, base)) << "GetTempPathW: " << GetLastError();
  m_temp = std::wstring(base) + L"orvq-" + tag + L"\\";
  // Process ids come round again: a run that was killed before its clean-up may have left
  // a folder of this name.
  if (GetFileAttributesW(m_temp.c_str()) != INVALID_FILE_ATTRIBUTES) RemoveTree(m_temp);
  // A failed ASSERT returns from SetUp early; gtest skips the test body but still calls TearDown,
  // which copes with whatever was reached.
  ASSERT_TRUE(CreateDirectoryW(m_temp.c_str(), nullptr)) << "CreateDirectoryW: " << GetLastError();
  // Saved before being overwritten so TearDown can restore each variable, or delete it if it was
  // absent.
  m_savedTmp = Env(L"TMP", m_hadTmp);
  m_savedTemp = Env(L"TEMP", m_hadTemp);
  // GetTempPathW takes TMP first, then TEMP; both point into the sandbox.
  ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", m_temp.c_str()));
  ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", m_temp.c_str()));
  wchar_t check[MAX_PATH + 1];
  ASSERT_NE(0u, GetTempPathW(MAX_PATH + 1, check));
  // Passes only if m_temp ends with a backslash and fits in MAX_PATH, as GetTempPathW returns it.
  ASSERT_EQ(m_temp, std::wstring(check));

  // Where elevated runs make their download folders: the system's temporary folder in the
  // plug-in, a folder of the test's own beside it here (outside the user's temporary folder).
  wchar_t windows[MAX_PATH + 1];
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
  // A return above MAX_PATH is the buffer size the path would need, so it is treated as a failure
  // like zero.
  ASSERT_TRUE(length > 0 && length <= MAX_PATH) << "GetSystemWindowsDirectoryW: " << GetLastError();
  // Uses the same tag as the user-side folder, under the Windows folder's Temp.
  m_systemTemp = std::wstring(windows, length) + L"\\Temp\\orvq-" + tag + L"\\";
  if (GetFileAttributesW(m_systemTemp.c_str()) != INVALID_FILE_ATTRIBUTES) RemoveTree(m_systemTemp);
  ASSERT_TRUE(CreateDirectoryW(m_systemTemp.c_str(), nullptr)) << "CreateDirectoryW: " << GetLastError();

  m_rootPath = L"Software\\OrvelQueueTests\\" + tag;
  // The open key stays in m_root for the whole test: Config hands it to the queue and TearDown
  // closes it.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, m_rootPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &m_root, nullptr));
  // The installers receive the key's path under HKEY_CURRENT_USER rather than the handle.
  ASSERT_TRUE(SetEnvironmentVariableW(L"ORV_PRODUCT_REGROOT", m_rootPath.c_str()));
  // Both record files sit inside m_temp, so removing the sandbox removes them too.
  m_recordPath = m_temp + L"record.txt";
  ASSERT_TRUE(SetEnvironmentVariableW(L"ORV_PRODUCT_RECORD", m_recordPath.c_str()));
  m_folderRecordPath = m_temp + L"folders.txt";
  ASSERT_TRUE(SetEnvironmentVariableW(L"ORV_PRODUCT_FOLDER_RECORD", m_folderRecordPath.c_str()));
}

void QueueSandbox::TearDown() {
  // Every step works from whatever SetUp reached, since TearDown runs even after an early SetUp
  // failure.
  SetEnvironmentVariableW(L"ORV_PRODUCT_REGROOT", nullptr);
  SetEnvironmentVariableW(L"ORV_PRODUCT_RECORD", nullptr);
  SetEnvironmentVariableW(L"ORV_PRODUCT_FOLDER_RECORD", nullptr);
  // Clears every name recorded by SetVariable and SetFailure; a name recorded twice is simply
  // cleared twice.
  for (const std::wstring& name : m_failureVariables) SetEnvironmentVariableW(name.c_str(), nullptr);
  SetEnvironmentVariableW(L"TMP", m_hadTmp ? m_savedTmp.c_str() : nullptr);
  SetEnvironmentVariableW(L"TEMP", m_hadTemp ? m_savedTemp.c_str() : nullptr);
  if (m_root) {
    RegCloseKey(m_root);
    m_root = nullptr;
    // The key is closed first, then its whole subtree is deleted by path.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, m_rootPath.c_str()));
    // RegDeleteKeyW fails on a key that still has subkeys, so the shared parent goes only once no
    // other test's key remains.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\OrvelQueueTests");  // only when empty
  }
  // Links go before the folders: under Wine, deleting a link from the Windows side would delete
  // what it leads to.
  RemoveLinks();
  if (!m_systemTemp.empty()) RemoveTree(m_systemTemp);
  if (!m_temp.empty()) RemoveTree(m_temp);
  // Resets the gateway's state only when it was found; the result is ignored.
  if (Gateway()) GatewayControl(L"/_control/reset");
}

orv_products::CProdPtr QueueSandbox::Product(const std::wstring& id, const std::wstring& label, std::uint32_t state,
                                             const VersionNumber& version) {
  auto product = std::make_shared<orv_products::CProd>();
  product->id = id;
  product->label = label;
  product->version = version;
  // Runs once id, label and version are in place; state is assigned after it, so the caller's
  // state is what the product holds on return.
  product->FindBuiltInRow();
  product->state = state;
  return product;
}

orv_products::CProdPtr QueueSandbox::Download(const std::wstring& id, const std::wstring& label,
                                              const std::wstring& file, const VersionNumber& version) {
  const testgateway::GatewayInfo* gateway = Gateway();
  auto product = Product(
      id, label, orv_products::PS_INSTALL | orv_products::PS_INSTALL_CHECK | orv_products::PS_DOWNLOAD, version);
  // Without a gateway instURL is left unset, but the size is still taken from the local installer.
  if (gateway) product->instURL = gateway->Https(L"/" + file);
  // A missing installer gives a size of 0, since ReadBytes returns nothing.
  product->size = static_cast<std::int64_t>(ReadBytes(ProductInstaller(file)).size());
  return product;
}

gwplugin::InstallQueueConfig QueueSandbox::Config(LANGID langid) {
  gwplugin::InstallQueueConfig config;
  config.langid = langid;
  config.userAgent = L"OrvelQueueTest/1.0";
  config.registryRoot = m_root;
  config.systemTempFolder = m_systemTemp;
  // Captures this, so the config must not outlive the sandbox, and m_answer must be set before the
  // queue asks a question.
  config.messageBox = [this](HWND, const std::wstring& text, const std::wstring& caption, UINT type) {
    // The question is recorded before m_answer is called, so tests see it even if the answer ends
    // the queue.
    m_questions.push_back({text, caption, type});
    return m_answer(m_questions.back());
  };
  // Every code segment reports 0 without running anything.
  config.executeCodeSegment = [](int, HWND) { return 0; };
  return config;
}

int QueueSandbox::RunQueue(gwplugin::CInstallQueue& queue, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  HANDLE event = queue.StepEvent();
  for (;;) {
    // Step runs before any wait, so a queue that is done at once returns without waiting.
    const int result = queue.Step();
    if (result == gwplugin::kStepDone || result == gwplugin::kStepCancelled) return result;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      ADD_FAILURE() << "the queue did not finish within " << timeoutMs << " ms (last step " << result << ")";
      return -1;
    }
    // Wakes on the step event, any input or the deadline; a timeout is not handled here, as the
    // next pass calls Step once more and then fails on the deadline.
    const DWORD r = MsgWaitForMultipleObjects(1, &event, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    if (r == WAIT_FAILED) {
      ADD_FAILURE() << "MsgWaitForMultipleObjects: " << GetLastError();
      return -1;
    }
    MSG msg;
    // Drains every pending message so windows owned by this thread keep working between steps.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// Each line is "id|language|command line": "a|en|setup.exe /q" gives id "a", language "en" and
// command line "setup.exe /q".
std::vector<InstallerRecord> QueueSandbox::Records() const {
  std::vector<InstallerRecord> records;
  // A missing record file yields an empty list.
  std::ifstream in(m_recordPath.c_str(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Strips the carriage return of CRLF lines, since the file is read in binary mode.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    InstallerRecord record;
    const std::size_t a = line.find('|');
    const std::size_t b = a == std::string::npos ? a : line.find('|', a + 1);
    // A line with fewer than two bars becomes the whole command line with empty id and language;
    // bars after the second stay in the command line.
    if (b == std::string::npos) {
      record.commandLine = line;
    } else {
      record.id = line.substr(0, a);
      record.language = line.substr(a + 1, b - a - 1);
      record.commandLine = line.substr(b + 1);
    }
    records.push_back(record);
  }
  return records;
}

std::map<std::string, std::string> QueueSandbox::StartFolders() const {
  std::map<std::string, std::string> folders;
  std::ifstream in(m_folderRecordPath.c_str(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t bar = line.find('|');
    // Keyed by the text before the first bar; a later line with the same key overwrites the
    // earlier one, and lines without a bar are skipped.
    if (bar != std::string::npos) folders[line.substr(0, bar)] = line.substr(bar + 1);
  }
  return folders;
}

void QueueSandbox::SetDword(const std::wstring& key, const wchar_t* name, DWORD value) {
  win::UniqueRegKey k;
  // Creates any missing keys along the path under m_root; a failure ends the call through ASSERT.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(m_root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                                           k.put(), nullptr));
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetValueExW(k.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value));
}

bool QueueSandbox::KeyExists(const std::wstring& key) const {
  win::UniqueRegKey k;
  return RegOpenKeyExW(m_root, key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, k.put()) == ERROR_SUCCESS;
}

long long QueueSandbox::ReadDword(const std::wstring& key, const wchar_t* name) const {
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  // Any missing value or non-DWORD type gives -1; the long long return keeps -1 apart from every
  // DWORD value.
  if (RegGetValueW(m_root, key.c_str(), name, RRF_RT_ANY, &type, &value, &size) != ERROR_SUCCESS || type != REG_DWORD)
    return -1;
  return value;
}

std::wstring QueueSandbox::ReadString(const std::wstring& key, const wchar_t* name, bool* found) const {
  wchar_t value[512] = {};
  DWORD size = sizeof value;
  // Values longer than the 512-character buffer fail, reporting not found and returning an empty
  // string.
  const bool ok = RegGetValueW(m_root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS;
  if (found) *found = ok;
  return ok ? std::wstring(value) : std::wstring();
}

void QueueSandbox::SetFailure(const std::wstring& id, int exitCode) {
  // For id "A" and exit code 3 this sets ORV_FAIL_A to "3".
  SetVariable(L"ORV_FAIL_" + id, std::to_wstring(exitCode));
}

void QueueSandbox::SetVariable(const std::wstring& name, const std::wstring& value) {
  // The name is recorded even for an empty value, so TearDown always clears it.
  m_failureVariables.push_back(name);
  // An empty value deletes the variable, and a failure to delete is accepted.
  ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str()) || value.empty())
      << "error " << GetLastError();
}

namespace {

using UnixNameFunction = char*(__cdecl*)(const wchar_t*);
using DosNameFunction = wchar_t*(__cdecl*)(const char*);

// Wine's own exports that translate paths; null on Windows.
template <typename F>
F WineExport(const char* name) {
  // kernel32.dll is always loaded, so GetModuleHandleW suffices; the cast goes through void* to
  // reach the function type.
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

std::wstring WithoutTrailingSlash(std::wstring path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

// The host's name of a Windows path under Wine; empty when there is none.
std::wstring HostPath(const std::wstring& path) {
  const auto unixName = WineExport<UnixNameFunction>("wine_get_unix_file_name");
  char* name = unixName ? unixName(WithoutTrailingSlash(path).c_str()) : nullptr;
  const std::string text = name ? name : "";
  // The name comes from Wine on the process heap, so it is freed there.
  if (name) HeapFree(GetProcessHeap(), 0, name);
  return std::wstring(text.begin(), text.end());
}

// Runs a program of the host (under Wine), whose arguments are host paths, and waits until
// done() says its work is there. Wine starts a Unix program without process handles, so the
// folder it changes is watched instead.
::testing::AssertionResult RunOnHost(const char* program, const std::vector<std::wstring>& arguments,
                                     const std::wstring& watchedFolder, const std::function<bool()>& done) {
  const auto dosName = WineExport<DosNameFunction>("wine_get_dos_file_name");
  // Yields the Windows path CreateProcessW needs to start the host program; Wine allocates it on
  // the process heap.
  wchar_t* name = dosName ? dosName(program) : nullptr;
  if (!name) return ::testing::AssertionFailure() << "no Windows name for the host's " << program;
  const std::wstring path = name;
  HeapFree(GetProcessHeap(), 0, name);
  struct ChangeTraits {
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { FindCloseChangeNotification(h); }
  };
  // Watches only the folder's own entries, not its subtree, for names created or removed.
  win::UniqueHandle<HANDLE, ChangeTraits> watch(FindFirstChangeNotificationW(
      watchedFolder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME));
  if (!watch) return ::testing::AssertionFailure() << "FindFirstChangeNotificationW: error " << GetLastError();
  std::wstring commandLine = std::wstring(program, program + std::strlen(program));
  // Each argument is wrapped in double quotes, so paths with spaces stay one argument.
  for (const std::wstring& argument : arguments) commandLine += L" \"" + argument + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return ::testing::AssertionFailure() << "starting the host's " << program << ": error " << GetLastError();
  // Wine gives no handles for a Unix program and leaves whatever was there in the record:
  // nothing in it may be closed.
  const ULONGLONG deadline = GetTickCount64() + 30000;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return ::testing::AssertionFailure() << "the host's " << program << " did not finish in 30 s";
    // Waits at most a second, so done() is checked again even when no change notification arrives.
    WaitForSingleObject(watch.get(), static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 1000)));
    // Re-arms the notification for the next wait.
    FindNextChangeNotification(watch.get());
  }
  return ::testing::AssertionSuccess();
}

std::wstring ParentOf(const std::wstring& path) {
  const std::wstring trimmed = WithoutTrailingSlash(path);
  // "C:\t\link\" gives "C:\t\"; a path without a backslash gives an empty string.
  return trimmed.substr(0, trimmed.find_last_of(L'\\') + 1);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The links the host made for this test, which only the host can remove.
std::vector<std::wstring>& HostLinks() {
  // Function-local static, so the list is shared by every test in the process until RemoveLinks
  // clears it.
  static std::vector<std::wstring> links;
  return links;
}

}  // namespace

// The Wine export exists only under Wine, so its presence decides the platform.
bool UnderWine() { return WineExport<UnixNameFunction>("wine_get_unix_file_name") != nullptr; }

::testing::AssertionResult MakeLink(const std::wstring& link, const std::wstring& target, bool folder) {
  if (!UnderWine()) {
    // A symbolic link, which needs the privilege or developer mode.
    DWORD flags = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    // A folder link needs the directory flag, or Windows makes a file link.
    if (folder) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (CreateSymbolicLinkW(WithoutTrailingSlash(link).c_str(), WithoutTrailingSlash(target).c_str(), flags))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "CreateSymbolicLinkW: error " << GetLastError();
  }
  // Wine makes no link from the Windows side: the host's ln makes it.
  const std::wstring from = HostPath(target), to = HostPath(link);
  if (from.empty() || to.empty()) return ::testing::AssertionFailure() << "no host names for the link's paths";
  const std::wstring made = WithoutTrailingSlash(link);
  const ::testing::AssertionResult result =
      RunOnHost("/bin/ln", {L"-s", L"-n", from, to}, ParentOf(link), [&made] { return Exists(made); });
  // Only a link the host made is recorded for later removal.
  if (result) HostLinks().push_back(made);
  return result;
}

void RemoveLinks() {
  // Under Wine, deleting a link from the Windows side deletes what it leads to and keeps the
  // link: the host's rm removes the links themselves, while what they lead to is still there.
  std::vector<std::wstring>& links = HostLinks();
  if (!links.empty()) {
    // A copy, so the completion check reads a list that stays fixed while rm runs.
    const std::vector<std::wstring> made = links;
    std::vector<std::wstring> arguments = {L"-f"};
    for (const std::wstring& link : made) arguments.push_back(HostPath(link));
    // Only the first link's parent is watched; links in other folders are still caught by the
    // once-a-second recheck of done().
    EXPECT_TRUE(RunOnHost("/bin/rm", arguments, ParentOf(made.front()), [&made] {
      return std::none_of(made.begin(), made.end(), [](const std::wstring& link) { return Exists(link); });
    }));
  }
  // Cleared even when rm fails, so later tests do not try the same links again.
  links.clear();
}

}  // namespace queue_test
