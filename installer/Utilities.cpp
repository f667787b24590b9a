/*
 * Gathers the plug-in's small Win32 helpers: finding its own module, reading string-table entries
 * with a Polish fallback, making and clearing "ORV" files in the temporary folder's "orvel\"
 * subfolder, checking that an open file has one name, reading version-resource strings, and
 * turning "PNG" resources into GDI+ images. The module that PluginModule finds is used by both the
 * string loader and the image loader. Temporary paths are joined by plain concatenation.
 * GetTempDir's trailing backslash and the backslash at the end of kDownloadFolderName keep the
 * parts apart.
 */
#include "Utilities.h"

#include <UniqueHandle.h>

#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace gwplugin {

HMODULE PluginModule() {
  HMODULE module = nullptr;
  // Asks for the module that holds this function's own code, so the DLL is found whatever process
  // loaded it. With UNCHANGED_REFCOUNT the handle adds no reference and needs no FreeLibrary.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&PluginModule), &module))
    return nullptr;
  return module;
}

namespace {

constexpr LANGID kPolish = 1045;

// Entry id % 16 of string-table block id / 16 + 1 in one language; false when the block
// is missing, malformed or the entry is empty.
bool LoadStringEntry(HMODULE module, UINT id, LANGID langid, std::wstring& text) {
  // String tables are stored in blocks of 16 entries. For example, id 35 is in block 35 / 16 + 1 =
  // 3, at entry 35 % 16 = 3.
  HRSRC info = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), langid);
  if (!info) return false;
  DWORD bytes = SizeofResource(module, info);
  HGLOBAL loaded = LoadResource(module, info);
  if (!loaded || bytes == 0) return false;
  auto* p = static_cast<const WCHAR*>(LockResource(loaded));
  if (!p) return false;
  // Each entry is a WCHAR count followed by that many WCHARs, with no terminator. end bounds every
  // step to the resource's size.
  const WCHAR* end = p + bytes / sizeof(WCHAR);
  for (UINT entry = 0; entry < id % 16; ++entry) {
    if (p >= end) return false;
    // Skips one entry, its count word and its text; for id 35 this runs three times.
    p += 1 + *p;
  }
  // An empty entry counts as missing so that the caller falls back to Polish. The last test keeps
  // the copy inside the block.
  if (p >= end || *p == 0 || p + 1 + *p > end) return false;
  text.assign(p + 1, *p);
  return true;
}

}  // namespace

bool LoadLangString(HMODULE module, UINT id, LANGID langid, std::wstring& text) {
  text.clear();
  if (!module) return false;
  // Tries the requested language first, then Polish. When langid is already Polish, the second
  // lookup repeats the first.
  if (LoadStringEntry(module, id, langid, text)) return true;
  if (LoadStringEntry(module, id, kPolish, text)) return true;
  text.clear();
  return false;
}

bool LoadLangString(UINT id, LANGID langid, std::wstring& text) {
  return LoadLangString(PluginModule(), id, langid, text);
}

bool GetTempDir(std::wstring& folder) {
  folder.clear();
  std::vector<wchar_t> buffer(2048);
  // On success GetTempPathW returns the length without the terminator. When the buffer is too
  // small it returns the size it needs, so any length at or above the buffer size means failure.
  DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) return false;
  folder.assign(buffer.data(), length);
  return true;
}

namespace {

constexpr wchar_t kTempPrefix[] = L"ORV";

}  // namespace

bool NewDownloadFileName(const std::wstring& folder, std::wstring& path) {
  path.clear();
  wchar_t name[MAX_PATH];
  if (folder.size() > MAX_PATH - 14) {  // GetTempFileNameW's documented limit
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  // With a unique value of 0 the call picks a free name from the prefix and creates the empty file
  // there, so the returned name already belongs to a file.
  if (GetTempFileNameW(folder.c_str(), kTempPrefix, 0, name) == 0) return false;
  path = name;
  return true;
}

bool GetDownloadTempFile(const std::wstring& temp_folder, std::wstring& path) {
  path.clear();
  std::wstring folder = temp_folder + kDownloadFolderName;
  // An existing folder is accepted, so every download shares it; any other failure ends here.
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  return NewDownloadFileName(folder, path);
}

bool GetDownloadTempFile(std::wstring& path) {
  std::wstring temp;
  if (!GetTempDir(temp)) {
    path.clear();
    return false;
  }
  return GetDownloadTempFile(temp, path);
}

DWORD CheckSingleNamedFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return GetLastError();
  // Refuses a reparse point, a folder, or a file that has a second hard link (a link count other
  // than 1).
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) || info.nNumberOfLinks != 1)
    return ERROR_CANT_ACCESS_FILE;
  return ERROR_SUCCESS;
}

bool DeleteOldTempFiles(const std::wstring& temp_folder) {
  std::wstring folder = temp_folder + kDownloadFolderName;
  std::wstring pattern = folder + kTempPrefix + L"*.*";
  WIN32_FIND_DATAW found;
  win::UniqueFind find(FindFirstFileW(pattern.c_str(), &found));
  // An empty folder or a missing folder gives false, because nothing was found.
  if (!find) return false;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::wstring path = folder + found.cFileName;
    // The result of the removal is not checked; the walk goes on to the next match.
    _wremove(path.c_str());
  } while (FindNextFileW(find.get(), &found));
  return true;
}

bool DeleteOldTempFiles() {
  std::wstring temp;
  return GetTempDir(temp) && DeleteOldTempFiles(temp);
}

bool GetFileVersionString(const void* version_block, const WORD* translations, UINT translation_bytes,
                          const wchar_t* name, std::wstring& value) {
  value.clear();
  if (!version_block || !translations || !name) return false;
  // Each translation is a {language, code page} pair of two WORDs, so 4 bytes. For example, 8
  // bytes give two pairs.
  UINT pairs = translation_bytes / (2 * sizeof(WORD));
  for (UINT i = 0; i < pairs; ++i) {
    wchar_t query[128];
    // Builds, for example, "\StringFileInfo\040904b0\ProductVersion" from language 0x0409 and code
    // page 0x04b0. A query that fails to format is skipped.
    if (_snwprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[2 * i], translations[2 * i + 1], name) <
        0)
      continue;
    void* text = nullptr;
    UINT length = 0;
    if (VerQueryValueW(version_block, query, &text, &length) && text) {
      // The text is copied out, because it points into version_block.
      value = static_cast<const wchar_t*>(text);
      return true;
    }
  }
  return false;
}

PngResourceImage::PngResourceImage() = default;

PngResourceImage::~PngResourceImage() { Release(); }

bool PngResourceImage::Load(UINT resource_id) { return Load(PluginModule(), resource_id); }

bool PngResourceImage::Load(HMODULE module, UINT resource_id) {
  // Drops any earlier image first, so a failed load leaves the object empty.
  Release();
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(resource_id), L"PNG");
  if (!info) return false;
  DWORD bytes = SizeofResource(module, info);
  if (bytes == 0) return false;
  HGLOBAL loaded = LoadResource(module, info);
  const void* source = loaded ? LockResource(loaded) : nullptr;
  if (!source) return false;

  // CreateStreamOnHGlobal needs an HGLOBAL, so the resource bytes are copied into a movable global
  // block.
  win::UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!block) return false;
  void* data = GlobalLock(block.get());
  if (!data) return false;
  memcpy(data, source, bytes);

  IStream* stream = nullptr;
  // FALSE means the stream does not free the block. Release frees it after the image is gone.
  if (FAILED(CreateStreamOnHGlobal(block.get(), FALSE, &stream)) || !stream) {
    GlobalUnlock(block.get());
    return false;
  }
  std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromStream(stream));
  stream->Release();
  if (!image || image->GetLastStatus() != Gdiplus::Ok) {
    image.reset();
    GlobalUnlock(block.get());
    return false;
  }
  m_image = std::move(image);
  m_size = bytes;
  m_data = data;
  // The block passes from its holder to m_block, so it outlives this call and stays locked while
  // the image reads from it.
  m_block = block.release();
  return true;
}

void PngResourceImage::Release() {
  // The image goes first, since it may still read from the block's memory.
  m_image.reset();
  if (m_block) {
    GlobalUnlock(m_block);
    GlobalFree(m_block);
  }
  m_block = nullptr;
  m_data = nullptr;
  m_size = 0;
}

// The one routine of the plug-in that gives back a key held by a plain HKEY; its call sequence is
// the routine's whole contract, so it stays hand-written.
void CloseRegKey(HKEY& key) {
  // The key is set to null, so a second call does nothing.
  if (key) RegCloseKey(key);
  key = nullptr;
}

}  // namespace gwplugin
