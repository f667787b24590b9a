#include "DownloadFolder.h"

#include "TaskLog.h"
#include "TestHooks.h"
#include "Utilities.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>

#include <cwchar>
#include <optional>
#include <string_view>
#include <vector>

namespace gwplugin {

namespace {

constexpr wchar_t kProtectedPrefix[] = L"orvel-";
// What a run leaves in its folder: the downloads ("ORV*"), and the task log when it was
// switched on. Compared without regard to case, as the file system does.
bool IsLeftoverName(const wchar_t* name, std::size_t length) {
  const std::wstring_view log(InstallTaskLog::kFileName);
  return (length >= 3 && _wcsnicmp(name, L"ORV", 3) == 0) ||
         (length == log.size() && _wcsnicmp(name, log.data(), log.size()) == 0);
}
// A name taken by someone else is skipped for another; this many tries make a clash of random
// names impossible in practice, and bound what names planted in advance can cost.
constexpr int kNameTries = 16;

// Owner the Administrators; SYSTEM and the Administrators full access, inherited by what is made
// inside; the list protected from the parent's, so that users get nothing.
constexpr wchar_t kProtectedDescriptor[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Holding the folder: enough access to list it, no delete sharing. Whoever wants to rename or
// remove it must open it for DELETE, which this handle's sharing refuses.
constexpr DWORD kHoldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kHoldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The rights that change a folder or what is in it.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                      FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                      GENERIC_ALL;

// ERROR_SUCCESS when the handle is a folder and not a link or mount point.
DWORD CheckPlainFolder(HANDLE handle, bool refuseLinks) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return GetLastError();
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  if (refuseLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ERROR_CANT_ACCESS_FILE;
  return ERROR_SUCCESS;
}

std::wstring RandomName() {
  const std::wstring chosen = testhooks::NextProtectedFolderName();
  if (!chosen.empty()) return chosen;
  BYTE random[8] = {};
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    // Unpredictable names are not what protects the folder (its access list and the check that
    // it is new do); without the generator, the clock and the process make a name.
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const ULONGLONG mixed =
        static_cast<ULONGLONG>(counter.QuadPart) ^ (static_cast<ULONGLONG>(GetCurrentProcessId()) << 40);
    for (int i = 0; i < 8; ++i) random[i] = static_cast<BYTE>(mixed >> (8 * i));
  }
  std::wstring name = kProtectedPrefix;
  static const wchar_t kDigits[] = L"0123456789abcdef";
  for (BYTE b : random) {
    name += kDigits[b >> 4];
    name += kDigits[b & 15];
  }
  return name;
}

bool IsAdministratorsOrSystem(PSID sid) {
  return sid && IsValidSid(sid) &&
         (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid));
}

// Whether only SYSTEM and the Administrators can change the folder: one of them owns it (an
// owner may always rewrite the list), its list inherits nothing, and every entry that grants a
// change is theirs. Anything the check does not know counts as unprotected.
bool OnlyAdministratorsMayChange(HANDLE folder) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &dacl, nullptr, &raw) != ERROR_SUCCESS)
    return false;
  const win::UniqueLocal descriptor(raw);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(raw, &control, &revision) || !(control & SE_DACL_PROTECTED)) return false;
  if (!IsAdministratorsOrSystem(owner) || !dacl) return false;  // no list at all: everyone may do anything
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & kChangeRights) && !IsAdministratorsOrSystem(const_cast<DWORD*>(&allowed->SidStart)))
      return false;
  }
  return true;
}

// Whether an elevated run made the folder (see OnlyAdministratorsMayChange). The test trees may
// give the answer by the folder's name, since Wine keeps no access lists.
bool MadeByElevatedRun(HANDLE folder, const std::wstring& name) {
  const std::optional<bool> given = testhooks::MadeByElevatedRun(name);
  return given ? *given : OnlyAdministratorsMayChange(folder);
}

// The names of the leftovers in the folder, listed through its handle: what is listed is the
// folder that was checked, whatever its path leads to by now. Links are passed over.
std::vector<std::wstring> LeftoversIn(HANDLE folder) {
  std::vector<std::wstring> names;
  std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));  // aligned for the records
  const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
  for (FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
       GetFileInformationByHandleEx(folder, kind, buffer.data(), bytes); kind = FileFullDirectoryInfo) {
    const BYTE* entry = reinterpret_cast<const BYTE*>(buffer.data());
    for (;;) {
      const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(entry);
      const std::size_t length = info->FileNameLength / sizeof(wchar_t);
      if (!(info->FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
          IsLeftoverName(info->FileName, length))
        names.emplace_back(info->FileName, length);
      if (info->NextEntryOffset == 0) break;
      entry += info->NextEntryOffset;
    }
  }
  return names;
}

// Deletes the file at path when it is a plain file with one name, through the handle that was
// checked; a link, or a second name of another file, is left.
void DeletePlainFile(const std::wstring& path) {
  win::UniqueFile file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file || CheckSingleNamedFile(file.get()) != ERROR_SUCCESS) return;
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = TRUE;
  SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose);
}

// Empties and removes one folder of an earlier elevated run; true when it is gone.
bool RemoveLeftoverFolder(const std::wstring& folder, const std::wstring& name) {
  // DELETE access fails with a sharing violation while a run holds the folder: it is in use.
  win::UniqueFile handle(CreateFileW(folder.c_str(), kHoldAccess | DELETE, kHoldSharing, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle || CheckPlainFolder(handle.get(), true) != ERROR_SUCCESS || !MadeByElevatedRun(handle.get(), name))
    return false;
  // Held now, the folder cannot be renamed or replaced, and only administrators could have put
  // anything in it; links among its files are still passed over rather than deleted.
  for (const std::wstring& leftover : LeftoversIn(handle.get())) DeletePlainFile(folder + leftover);
  // Removed when the handle closes; refused (ERROR_DIR_NOT_EMPTY) when something is left.
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle.get(), FileDispositionInfo, &dispose, sizeof dispose) != FALSE;
}

}  // namespace

DWORD DownloadFolder::Hold(const std::wstring& path, bool refuseLinks) {
  m_handle.reset();
  m_path = path;
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (refuseLinks ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  win::UniqueFile handle(CreateFileW(path.c_str(), kHoldAccess, kHoldSharing, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!handle) return GetLastError();
  const DWORD error = CheckPlainFolder(handle.get(), refuseLinks);
  if (error != ERROR_SUCCESS) return error;
  m_handle = std::move(handle);
  return ERROR_SUCCESS;
}

DWORD DownloadFolder::OpenUserFolder(const std::wstring& tempFolder) {
  const std::wstring path = tempFolder + kDownloadFolderName;
  if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    const DWORD error = GetLastError();
    m_handle.reset();
    m_path = path;
    return error;
  }
  // The user's own folder: a link the user put there leads where the user's own files may go.
  return Hold(path, false);
}

DWORD DownloadFolder::MakeProtectedFolder(const std::wstring& systemTempFolder) {
  m_handle.reset();
  m_path.clear();
  if (systemTempFolder.empty()) return ERROR_PATH_NOT_FOUND;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedDescriptor, SDDL_REVISION_1, &raw, nullptr))
    return GetLastError();
  const win::UniqueLocal descriptor(raw);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, raw, FALSE};
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    const std::wstring path = systemTempFolder + RandomName() + L"\\";
    // Made with its list, so there is no moment in which users could change it; an existing
    // folder, whoever made it, is never taken over.
    if (!CreateDirectoryW(path.c_str(), &attributes)) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS) continue;
      return error;
    }
    return Hold(path, true);
  }
  return ERROR_ALREADY_EXISTS;
}

bool DownloadFolder::NewFileName(std::wstring& path) const {
  path.clear();
  if (!IsHeld()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return NewDownloadFileName(m_path, path);
}

std::wstring SystemTempFolder() {
  wchar_t windows[MAX_PATH + 1];
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return std::wstring();
  std::wstring folder(windows, length);
  if (folder.back() != L'\\') folder += L'\\';
  return folder + L"Temp\\";
}

int DeleteOldProtectedDownloads(const std::wstring& systemTempFolder) {
  if (systemTempFolder.empty()) return 0;
  int removed = 0;
  WIN32_FIND_DATAW found;
  win::UniqueFind find(FindFirstFileW((systemTempFolder + kProtectedPrefix + L"*").c_str(), &found));
  if (!find) return 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    if (RemoveLeftoverFolder(systemTempFolder + found.cFileName + L"\\", found.cFileName)) ++removed;
  } while (FindNextFileW(find.get(), &found));
  return removed;
}

}  // namespace gwplugin
