/*
 * Writes the task log. Open gets an append-only handle, refuses links and extra names when asked,
 * and starts an empty file with the byte-order mark. Write turns text into little-endian UTF-16
 * with CR LF line ends and appends it in one WriteFile call. WriteTasks, WriteFailure and
 * WriteNotAvailable build their lines with FormatLogTime and FormatStateNames and pass them to
 * Write, so all of them return false until Open has succeeded. Failures store the Windows error
 * for LastError.
 */
#include "TaskLog.h"

#include "Utilities.h"

#include <cwchar>
#include <vector>

namespace gwplugin {

namespace {

// One bit and the name printed for it.
struct StateName {
  std::uint32_t bit;
  const wchar_t* name;
};

// The log's order, which is not the bits' numeric order (PS_UPGRADE comes fourth).
constexpr StateName kStateNames[] = {
    {orv_products::PS_INSTALL, L"PS_INSTALL"},
    {orv_products::PS_INSTALL_CHECK, L"PS_INSTALL_CHECK"},
    {orv_products::PS_DOWNLOAD, L"PS_DOWNLOAD"},
    {orv_products::PS_UPGRADE, L"PS_UPGRADE"},
    {orv_products::PS_UPDATE, L"PS_UPDATE"},
    {orv_products::PS_DISABLED, L"PS_DISABLED"},
    {orv_products::PS_NOT_AVAILABLE, L"PS_NOT_AVAILABLE"},
    {orv_products::PS_REINSTALL, L"PS_REINSTALL"},
};

}  // namespace

bool InstallTaskLog::Open(bool refuseLinks) {
  if (IsOpen()) return true;
  std::wstring folder;
  if (!GetTempDir(folder)) {
    m_lastError = GetLastError();
    return false;
  }
  // The path overload repeats the IsOpen check.
  return Open(folder + kFileName, refuseLinks);
}

bool InstallTaskLog::Open(const std::wstring& path, bool refuseLinks) {
  // An already open log is kept, even when a different path is asked for.
  if (IsOpen()) return true;
  // With FILE_FLAG_OPEN_REPARSE_POINT a link is opened itself, not what it leads to, and the
  // checks below look at what was opened, so nothing can be swapped in between.
  win::UniqueFile file(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                   OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | (refuseLinks ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr));
  if (!file) {
    m_lastError = GetLastError();
    return false;
  }
  if (refuseLinks) {
    // The check looks at the handle that was opened. On refusal the handle closes as it leaves
    // scope, and the log stays closed.
    const DWORD error = CheckSingleNamedFile(file.get());
    if (error != ERROR_SUCCESS) {
      m_lastError = error;
      return false;
    }
  }
  // The size is read before anything is written, so it tells a file that was just created (or was
  // empty) from one to be continued.
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) {
    m_lastError = GetLastError();
    return false;
  }
  // The handle becomes the log only after every check has passed.
  m_file = std::move(file);
  // A new text starts with the byte-order mark; an existing one is continued as it is.
  if (size.QuadPart == 0) {
    static const BYTE kBom[2] = {0xFF, 0xFE};
    DWORD written = 0;
    // A short write also counts as failure. The log is then closed, so IsOpen is false and a later
    // Open tries again.
    if (!WriteFile(m_file.get(), kBom, sizeof kBom, &written, nullptr) || written != sizeof kBom) {
      m_lastError = GetLastError();
      m_file.reset();
      return false;
    }
  }
  return true;
}

bool InstallTaskLog::Write(const std::wstring& text) {
  if (!IsOpen()) return false;
  std::vector<BYTE> bytes;
  // Two bytes per character, plus room for a few added CRs.
  bytes.reserve(text.size() * 2 + 16);
  // Low byte first: L'\n' becomes 0x0A, 0x00.
  auto put = [&bytes](wchar_t c) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>((c >> 8) & 0xFF));
  };
  for (wchar_t c : text) {
    // Each LF gets its own CR, whatever comes before it.
    if (c == L'\n') put(L'\r');
    put(c);
  }
  // Empty text writes nothing and succeeds.
  if (bytes.empty()) return true;
  DWORD written = 0;
  if (!WriteFile(m_file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    m_lastError = GetLastError();
    return false;
  }
  return true;
}

bool InstallTaskLog::WriteTasks(const orv_products::ProductList& products) {
  // The whole block is built in memory and handed to Write once.
  std::wstring block = L"==> Task to install (BEGIN)\n";
  for (const orv_products::CProdPtr& product : products) {
    if (!product) continue;
    const orv_products::CProd& p = *product;
    block += L"> " + FormatLogTime(std::time(nullptr)) + L" [" + p.id + L"]\n";
    // Example: state 0x85 prints "PS_INSTALL PS_DOWNLOAD PS_UPGRADE ".
    block += L"\tState: " + FormatStateNames(p.state) + L"\n";
    block += L"\tInstURL: " + p.instURL + L" \n";
    block += L"\tInstFile: " + p.instFile + L" \n";
    // The whole 64-bit size: installers beyond 2 GiB must not be logged as negative.
    block += L"\tInstSize: " + std::to_wstring(p.size) + L" \n";
    block += L"\tVersion: " + p.version.ToString() + L" \n";
    // Only whether an extract function is set is logged, not its address.
    block += std::wstring(L"\tExtractFunc: ") + (p.extractFunction != 0 ? L"YES" : L"NO") + L" \n";
    block += L"\n";
  }
  block += L"==> Task to install (END)\n\n";
  return Write(block);
}

bool InstallTaskLog::WriteFailure(const orv_products::CProd& product, const std::wstring& reason) {
  return Write(L"> " + FormatLogTime(std::time(nullptr)) + L" [" + product.id + L"] FAILED: " + reason + L"\n");
}

bool InstallTaskLog::WriteNotAvailable(const orv_products::CProd& product, const std::wstring& reason) {
  return Write(L"> " + FormatLogTime(std::time(nullptr)) + L" [" + product.id + L"] NOT AVAILABLE: " + reason + L"\n");
}

std::wstring FormatLogTime(std::time_t t) {
  std::tm local{};
  // On a failed conversion the line begins "> " followed directly by " [".
  if (localtime_s(&local, &t) != 0) return std::wstring();
  wchar_t text[128];
  // The result is 16 characters, well within the buffer. A length of 0 means nothing fitted.
  const size_t length = std::wcsftime(text, 128, L"(%H:%M:%S/%d.%m)", &local);
  if (length == 0) return std::wstring();
  return std::wstring(text, length);
}

std::wstring FormatStateNames(std::uint32_t state) {
  std::wstring names;
  // Table order, not bit order. Bits outside the table are not printed, and state 0 gives an empty
  // string.
  for (const StateName& s : kStateNames) {
    if (state & s.bit) {
      names += s.name;
      names += L' ';
    }
  }
  return names;
}

}  // namespace gwplugin
