// The Win32 implementation of the platform seam.
#include <windows.h>

#include "platform.h"
#include "progress.h"

namespace {

HANDLE H(FileRef file) { return reinterpret_cast<HANDLE>(file); }

// A failure must never read as success: a call that fails without leaving a code reports `fallback`.
uint32_t LastErrorOr(uint32_t fallback) {
  DWORD code = GetLastError();
  return code ? code : fallback;
}

uint32_t Read(FileRef file, void* buffer, int32_t n) {
  DWORD got = 0;
  if (n < 0) return ERROR_INVALID_PARAMETER;
  SetLastError(0);
  if (!ReadFile(H(file), buffer, DWORD(n), &got, nullptr) || got != DWORD(n))
    return LastErrorOr(ERROR_HANDLE_EOF);
  return 0;
}

uint32_t SetPos(FileRef file, int32_t position) {
  SetLastError(0);
  if (position < 0) return ERROR_NEGATIVE_SEEK;
  if (SetFilePointer(H(file), position, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR)
    return GetLastError();
  return 0;
}

uint32_t GetPos(FileRef file, int32_t* position) {
  SetLastError(0);
  DWORD low = SetFilePointer(H(file), 0, nullptr, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return GetLastError();
  *position = int32_t(low);
  return 0;
}

uint32_t GetSize(FileRef file, int32_t* size) {
  SetLastError(0);
  DWORD low = GetFileSize(H(file), nullptr);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return GetLastError();
  *size = int32_t(low);
  return 0;
}

HANDLE OpenOutput(const char* path, DWORD disposition) {
  SetLastError(0);
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Creates the file, or replaces and empties one of that name. A new name is created as new: Wine
// opens CREATE_ALWAYS by truncating, and ext4 then flushes the file to disk at its close and makes
// its deletion wait for that, which doubles the time of extracting many small files. An existing
// name (or a directory) gets the replacing open, with the result and code that it gives alone.
uint32_t Create(const char* path, FileRef* file) {
  HANDLE h = OpenOutput(path, CREATE_NEW);
  if (h == INVALID_HANDLE_VALUE && (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS))
    h = OpenOutput(path, CREATE_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return LastErrorOr(ERROR_OPEN_FAILED);
  *file = reinterpret_cast<FileRef>(h);
  return 0;
}

// Wine quirk: a write that meets a full disk stores what fits and reports success. Writing on
// from there makes the system say why it stopped (ERROR_DISK_FULL) instead of a bare short write.
uint32_t Write(FileRef file, const void* buffer, int32_t n) {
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

uint32_t Close(FileRef file) {
  SetLastError(0);
  return CloseHandle(H(file)) ? 0 : LastErrorOr(ERROR_INVALID_HANDLE);
}

void SetTime(FileRef file, uint32_t dosDateTime) {
  FILETIME local, utc;
  if (DosDateTimeToFileTime(WORD(dosDateTime >> 16), WORD(dosDateTime), &local) &&
      LocalFileTimeToFileTime(&local, &utc))
    SetFileTime(H(file), nullptr, nullptr, &utc);
}

void SetAttributes(const char* path, uint32_t attributes) { SetFileAttributesA(path, attributes); }

uint32_t GetAttributes(const char* path) { return GetFileAttributesA(path); }

bool MakeDirectory(const char* path) { return CreateDirectoryA(path, nullptr) != FALSE; }

bool IsLeadByte(uint8_t byte) { return IsDBCSLeadByte(byte) != FALSE; }

const PlatformOps Win32Ops = {Read,          SetPos,        GetPos,        GetSize,   Create,
                              Write,         Close,         SetTime,       SetAttributes,
                              GetAttributes, MakeDirectory, IsLeadByte,    PumpMessages,
                              RefreshProgress};

}  // namespace

const PlatformOps* Platform = &Win32Ops;
