// File records and read-only mappings.
#include "Files.h"

#include <gtest/gtest.h>

#include <winioctl.h>

#include <cstring>
#include <string>

namespace {

// A scratch file in the temporary folder, removed at the end of the test.
class TempFile {
 public:
  TempFile() {
    wchar_t dir[MAX_PATH];
    wchar_t name[MAX_PATH];
    EXPECT_NE(0u, GetTempPathW(MAX_PATH, dir)) << GetLastError();
    EXPECT_NE(0u, GetTempFileNameW(dir, L"orv", 0, name)) << GetLastError();
    m_path = name;
  }
  ~TempFile() { DeleteFileW(m_path.c_str()); }

  const std::wstring& Path() const { return m_path; }

  // A record opened for reading and writing.
  FileHandlePtr OpenReadWrite() const {
    HANDLE h = CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, h) << "CreateFileW error " << GetLastError();
    return MakeFileRecord(h);
  }

  std::string Contents() const {
    ByteBuffer data = ReadFileToBuffer(m_path);
    return std::string(reinterpret_cast<const char*>(data.Data()), static_cast<std::size_t>(data.Length()));
  }

 private:
  std::wstring m_path;
};

MemoryView View(const char* text) { return MemoryView(text, static_cast<std::int32_t>(std::strlen(text))); }

std::wstring MissingPath() {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + L"orvel-no-such-dir\\missing.dat";
}

// Windows documents that SetFilePointer without a high word fails when the new position does
// not fit in 32 bits, and leaves the pointer where it was; Wine moves it and answers the low
// word. For as long as it lives, this puts the documented rule in front of the program's own
// imported SetFilePointer (its import address table), so code that still uses the 32-bit call
// fails here as it would on Windows.
class DocumentedSetFilePointer {
 public:
  DocumentedSetFilePointer() {
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    s_real = reinterpret_cast<Function>(
        reinterpret_cast<void*>(kernel32 ? GetProcAddress(kernel32, "SetFilePointer") : nullptr));
    if (s_real) m_slots = Patch(reinterpret_cast<ULONG_PTR>(s_real), reinterpret_cast<ULONG_PTR>(&Limited));
  }
  ~DocumentedSetFilePointer() {
    if (m_slots > 0) Patch(reinterpret_cast<ULONG_PTR>(&Limited), reinterpret_cast<ULONG_PTR>(s_real));
  }
  DocumentedSetFilePointer(const DocumentedSetFilePointer&) = delete;
  DocumentedSetFilePointer& operator=(const DocumentedSetFilePointer&) = delete;

  // How many import slots now lead to the rule; 0 when the program imports no SetFilePointer.
  int Slots() const { return m_slots; }

 private:
  using Function = DWORD(WINAPI*)(HANDLE, LONG, PLONG, DWORD);

  static DWORD WINAPI Limited(HANDLE file, LONG distance, PLONG high, DWORD method) {
    if (high) return s_real(file, distance, high, method);
    LARGE_INTEGER base{};
    const LARGE_INTEGER none{};
    if (method == FILE_CURRENT && !SetFilePointerEx(file, none, &base, FILE_CURRENT)) return INVALID_SET_FILE_POINTER;
    if (method == FILE_END && !GetFileSizeEx(file, &base)) return INVALID_SET_FILE_POINTER;
    const LONGLONG target = base.QuadPart + distance;
    if (target > 0xFFFFFFFFLL) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
    return s_real(file, distance, high, method);
  }

  // Replaces every import slot of this program that holds from by to; the count.
  static int Patch(ULONG_PTR from, ULONG_PTR to) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return 0;
    int count = 0;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
      for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); slot->u1.Function != 0; ++slot) {
        if (slot->u1.Function != from) continue;
        DWORD old = 0;
        if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &old)) continue;
        slot->u1.Function = to;
        VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, old, &old);
        ++count;
      }
    }
    return count;
  }

  static Function s_real;
  int m_slots = 0;
};

DocumentedSetFilePointer::Function DocumentedSetFilePointer::s_real = nullptr;

}  // namespace

TEST(FileRecords, MissingPath) {
  EXPECT_FALSE(OpenFileRecord(MissingPath()));
  try {
    OpenFileForReading(MissingPath());
    FAIL() << "no exception";
  } catch (const FileException& e) {
    EXPECT_FALSE(e.File());
    EXPECT_NE(0u, e.Error());
  }
  EXPECT_THROW(ReadFileToBuffer(MissingPath()), FileException);
}

TEST(FileRecords, InvalidHandlesGiveNoRecord) {
  EXPECT_FALSE(MakeFileRecord(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(MakeFileRecord(nullptr));
}

TEST(FileRecords, NullFileIsRefusedByEveryOperation) {
  const FileHandlePtr none;
  auto expectFileException = [](const char* what, auto operation) {
    try {
      operation();
      ADD_FAILURE() << what << ": no exception";
    } catch (const FileException& e) {
      EXPECT_FALSE(e.File()) << what;
    }
  };
  expectFileException("AppendToFile", [&] { AppendToFile(none, View("x")); });
  expectFileException("TruncateFile", [&] { TruncateFile(none); });
  expectFileException("GetFileSize64", [&] { GetFileSize64(none); });
  EXPECT_THROW(MapFileReadOnly(none), FileMappingException);
}

TEST(FileRecords, AppendWritesAtTheEndAfterASeekElsewhere) {
  TempFile temp;
  FileHandlePtr file = temp.OpenReadWrite();
  ASSERT_TRUE(file);
  AppendToFile(file, View("abc"));
  ASSERT_NE(INVALID_SET_FILE_POINTER, SetFilePointer(file->Handle(), 0, nullptr, FILE_BEGIN));
  char first = 0;
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(file->Handle(), &first, 1, &read, nullptr)) << GetLastError();
  EXPECT_EQ('a', first);
  AppendToFile(file, View("de"));
  EXPECT_EQ(5, GetFileSize64(file));
  file.reset();  // the writer shares no write access with readers
  EXPECT_EQ("abcde", temp.Contents());
}

TEST(FileRecords, TruncateEmptiesTheFile) {
  TempFile temp;
  FileHandlePtr file = temp.OpenReadWrite();
  ASSERT_TRUE(file);
  AppendToFile(file, View("0123456789"));
  EXPECT_EQ(10, GetFileSize64(file));
  TruncateFile(file);
  EXPECT_EQ(0, GetFileSize64(file));
  AppendToFile(file, View("z"));
  EXPECT_EQ(1, GetFileSize64(file));
}

// A download may be larger than 4 GiB: appending at such an end works,
// under the rule Windows documents for 32-bit file positions (a sparse file, so that the gap
// below the end costs no disk).
TEST(FileRecords, AppendPastFourGibibytes) {
  DocumentedSetFilePointer rule;
  // This program calls SetFilePointer itself, so it imports it; the rule is then in place, and
  // a 32-bit move past 4 GiB through that import fails.
  ASSERT_GE(rule.Slots(), 1);
  TempFile probe;
  {
    FileHandlePtr file = probe.OpenReadWrite();
    ASSERT_TRUE(file);
    LONG high = 1;
    ASSERT_NE(INVALID_SET_FILE_POINTER, SetFilePointer(file->Handle(), 16, &high, FILE_BEGIN)) << GetLastError();
    SetLastError(0);
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(file->Handle(), 0, nullptr, FILE_CURRENT));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  }

  TempFile temp;
  FileHandlePtr file = temp.OpenReadWrite();
  ASSERT_TRUE(file);
  DWORD returned = 0;
  DeviceIoControl(file->Handle(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);  // best effort
  LARGE_INTEGER end{};
  end.QuadPart = (4LL << 30) + 3;
  ASSERT_TRUE(SetFilePointerEx(file->Handle(), end, nullptr, FILE_BEGIN)) << GetLastError();
  ASSERT_TRUE(SetEndOfFile(file->Handle())) << GetLastError();

  try {
    AppendToFile(file, View("tail"));
  } catch (const FileException& e) {
    FAIL() << "AppendToFile at 4 GiB + 3: FileException, error " << e.Error();
  }
  EXPECT_EQ(end.QuadPart + 4, GetFileSize64(file));
  char tail[4] = {};
  DWORD read = 0;
  ASSERT_TRUE(SetFilePointerEx(file->Handle(), end, nullptr, FILE_BEGIN)) << GetLastError();
  ASSERT_TRUE(ReadFile(file->Handle(), tail, 4, &read, nullptr)) << GetLastError();
  EXPECT_EQ("tail", std::string(tail, read));
}

TEST(FileRecords, WriteToAReadOnlyHandleFailsWithTheFile) {
  TempFile temp;
  FileHandlePtr file = OpenFileForReading(temp.Path());
  try {
    AppendToFile(file, View("x"));
    FAIL() << "no exception";
  } catch (const FileException& e) {
    EXPECT_EQ(file, e.File());
    EXPECT_GE(file->UseCount(), 2) << "the exception keeps the file alive";
  }
}

TEST(FileMappings, EmptyFileCannotBeMapped) {
  TempFile temp;
  FileHandlePtr file = OpenFileForReading(temp.Path());
  try {
    MapFileReadOnly(file);
    FAIL() << "no exception";
  } catch (const FileMappingException& e) {
    EXPECT_EQ(file, e.File());
    EXPECT_FALSE(e.Mapping());
  }
  EXPECT_THROW(ReadFileToBuffer(temp.Path()), FileMappingException);
}

TEST(FileMappings, ViewShowsTheWholeFile) {
  TempFile temp;
  {
    FileHandlePtr file = temp.OpenReadWrite();
    ASSERT_TRUE(file);
    AppendToFile(file, View("mapped bytes"));
  }
  FileHandlePtr file = OpenFileForReading(temp.Path());
  FileMappingPtr mapping = MapFileReadOnly(file);
  EXPECT_EQ(12, mapping->FileSize());
  EXPECT_EQ(static_cast<DWORD>(FILE_MAP_READ), mapping->ViewAccess());
  MemoryView view = mapping->MapView();
  ASSERT_EQ(12, view.Length());
  EXPECT_EQ(0, std::memcmp("mapped bytes", view.Data(), 12));
  // A second view replaces the first.
  MemoryView again = mapping->MapView();
  EXPECT_EQ(0, std::memcmp("mapped bytes", again.Data(), 12));
  EXPECT_EQ("mapped bytes", temp.Contents());
  EXPECT_NE(0u, AllocationGranularity());
}
