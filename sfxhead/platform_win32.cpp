// The head's Win32 files and paths.
#include <windows.h>

#include "platform.h"

namespace {

HANDLE H(const FileHandle* file) { return reinterpret_cast<HANDLE>(file->Handle); }

// A failure must never read as success: a call that fails without leaving a code reports `fallback`.
uint32_t LastErrorOr(uint32_t fallback) {
  DWORD code = GetLastError();
  return code ? code : fallback;
}

uint32_t Read(FileHandle* file, void* buffer, int32_t n) {
  DWORD got = 0;
  if (n < 0) return ERROR_INVALID_PARAMETER;
  SetLastError(0);
  if (!ReadFile(H(file), buffer, DWORD(n), &got, nullptr) || got != DWORD(n))
    return LastErrorOr(ERROR_HANDLE_EOF);
  return 0;
}

// Wine quirk: a write that meets a full disk stores what fits and reports success. Writing on
// from there makes the system say why it stopped (ERROR_DISK_FULL) instead of a bare short write.
uint32_t Write(FileHandle* file, const void* buffer, int32_t n) {
  const char* p = static_cast<const char*>(buffer);
  DWORD left = DWORD(n);
  while (left > 0) {
    DWORD put = 0;
    SetLastError(0);
    if (!WriteFile(H(file), p, left, &put, nullptr) || put == 0 || put > left)
      return LastErrorOr(ERROR_WRITE_FAULT);
    p += put;
    left -= put;
  }
  return 0;
}

uint32_t SetPos(FileHandle* file, int32_t position) {
  SetLastError(0);
  if (position < 0) return ERROR_NEGATIVE_SEEK;
  if (SetFilePointer(H(file), position, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR)
    return GetLastError();
  return 0;
}

uint32_t GetPos(FileHandle* file, int32_t* position) {
  SetLastError(0);
  DWORD low = SetFilePointer(H(file), 0, nullptr, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return GetLastError();
  *position = int32_t(low);
  return 0;
}

uint32_t GetSize(FileHandle* file, int32_t* size) {
  SetLastError(0);
  DWORD low = GetFileSize(H(file), nullptr);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return GetLastError();
  *size = int32_t(low);
  return 0;
}

void SetTime(FileHandle* file, uint32_t dosDateTime) {
  FILETIME local, utc;
  if (DosDateTimeToFileTime(WORD(dosDateTime >> 16), WORD(dosDateTime), &local) &&
      LocalFileTimeToFileTime(&local, &utc))
    SetFileTime(H(file), nullptr, nullptr, &utc);
}

uint32_t Close(FileHandle* file) {
  SetLastError(0);
  return CloseHandle(H(file)) ? 0 : LastErrorOr(ERROR_INVALID_HANDLE);
}

const FileMethods Win32FileMethods = {Read, Write, SetPos, GetPos, GetSize, SetTime, Close};

// Without replace the file is created as new: besides leaving every existing name alone, this is
// the fast path under Wine, which opens CREATE_ALWAYS by truncating; ext4 then flushes the file to
// disk at its close and makes its deletion wait for that, which doubles the time of extracting
// many small files.
uint32_t Create(const FileSystem*, const char* path, bool replace, FileHandle* file) {
  SetLastError(0);
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrorOr(ERROR_OPEN_FAILED);
  AdoptWin32File(reinterpret_cast<uintptr_t>(h), file);
  return 0;
}

bool MakeDirectory(const FileSystem*, const char* path) { return CreateDirectoryA(path, nullptr) != FALSE; }

uint32_t GetAttributes(const FileSystem*, const char* path) { return GetFileAttributesA(path); }

// Wine quirk: SetFileAttributesA opens the file on the wineserver, sets and closes it (six
// requests under Wine 8, eight under Wine 10), while GetFileAttributesA is answered inside the
// process. A new file has FILE_ATTRIBUTE_ARCHIVE, which is what most entries store, so the
// attributes are read first and set only when they differ: the same result on disk.
void SetAttributes(const FileSystem*, const char* path, uint32_t attributes) {
  if (GetFileAttributesA(path) != attributes) SetFileAttributesA(path, attributes);
}

bool IsLeadByte(const FileSystem*, uint8_t byte) { return IsDBCSLeadByte(byte) != FALSE; }

// The file system compares names by their UTF-16 code units in upper case, whatever the user's
// language: the invariant locale's mapping.
uint32_t FoldCharacter(const FileSystem*, const char* character, uint32_t length) {
  WCHAR wide, upper;
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, character, int(length), &wide, 1) != 1 ||
      LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &wide, 1, &upper, 1) != 1)
    return 0;
  return upper;
}

}  // namespace

void AdoptWin32File(uintptr_t handle, FileHandle* file) {
  file->Methods = &Win32FileMethods;
  file->Handle = handle;
  file->Context = nullptr;
}

const FileSystem Win32Files = {nullptr,
                               Create,
                               MakeDirectory,
                               GetAttributes,
                               SetAttributes,
                               IsLeadByte,
                               Win32MakePrivateDirectory,
                               Win32RemoveFile,
                               Win32RemoveEmptyDirectory,
                               Win32FindFirstEntry,
                               Win32FindNextEntry,
                               Win32EndFind,
                               FoldCharacter};
