// Where the install queue puts the installers it downloads, and the clean-up of earlier ones.
//
// An unelevated run uses the user's temporary folder + "orvel\", as it always has. An elevated
// run starts what it downloads as an administrator, while everything in the user's profile can
// be changed by the user's unelevated processes: it downloads into a folder made new for the run
// under the system's temporary folder, which only SYSTEM and the Administrators may change.
// Either folder is held open without delete sharing from its making until the run lets it go,
// so that nobody can rename or remove it, or put another folder under its path, while its
// installers are checked and started.
//
// Used on one thread (the NSIS thread).
#pragma once

#include <UniqueHandle.h>

#include <string>

namespace gwplugin {

class DownloadFolder {
 public:
  DownloadFolder() = default;
  DownloadFolder(const DownloadFolder&) = delete;
  DownloadFolder& operator=(const DownloadFolder&) = delete;

  // An unelevated run's folder: tempFolder (ending with a backslash) + "orvel\", made when
  // missing, held. ERROR_SUCCESS, or why not (ERROR_DIRECTORY when the name is not a folder).
  DWORD OpenUserFolder(const std::wstring& tempFolder);
  // An elevated run's folder: a new "orvel-<random>" in systemTempFolder (ending with a
  // backslash), owned by the Administrators, with an access list of its own that gives SYSTEM
  // and the Administrators full access and nobody else anything; never one that existed
  // before. Held, and checked through the held handle to be a folder and not a link.
  // ERROR_SUCCESS, or why not.
  DWORD MakeProtectedFolder(const std::wstring& systemTempFolder);

  bool IsHeld() const { return static_cast<bool>(m_handle); }
  // The folder, ending with a backslash; empty before one was opened. It stays after Release.
  const std::wstring& Path() const { return m_path; }
  // A new empty "ORV*.tmp" file in the held folder, its full path. False (with the Windows
  // error set) when none can be made.
  bool NewFileName(std::wstring& path) const;
  // Lets others change the folder again.
  void Release() { m_handle.reset(); }

 private:
  DWORD Hold(const std::wstring& path, bool refuseLinks);

  std::wstring m_path;
  win::UniqueFile m_handle;
};

// The system's temporary folder (%SystemRoot%\Temp\), ending with a backslash; empty when the
// Windows folder cannot be had.
std::wstring SystemTempFolder();

// Removes what earlier elevated runs left in systemTempFolder: in every folder "orvel-*" there
// that such a run made (owned by SYSTEM or the Administrators, with an access list that lets
// nobody else change it, not a link) and that no run holds now, the "ORV*" files and the task
// log "gw_log.txt" that are not links, then the folder itself when that left it empty. Nothing
// else is looked at or deleted.
// The number of folders removed.
int DeleteOldProtectedDownloads(const std::wstring& systemTempFolder);

}  // namespace gwplugin
