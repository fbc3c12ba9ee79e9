// The Win32 implementation of the platform seam.
#include <windows.h>
#include <sddl.h>

#include <string.h>

#include "platform.h"
#include "progress.h"
#include "workspace.h"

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

// Without replace the file is created as new: besides leaving every existing name alone, this is
// the fast path under Wine, which opens CREATE_ALWAYS by truncating; ext4 then flushes the file to
// disk at its close and makes its deletion wait for that, which doubles the time of extracting
// many small files.
uint32_t Create(const char* path, bool replace, FileRef* file) {
  HANDLE h = OpenOutput(path, replace ? CREATE_ALWAYS : CREATE_NEW);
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

// The workspace's descriptor, made once: the access list of ComposeWorkspaceSddl for the user of
// the process token. 0 or the code of the step that failed.
uint32_t MakePrivateSecurity(SECURITY_ATTRIBUTES* security) {
  static void* descriptor;
  if (!descriptor) {
    HANDLE token;
    SetLastError(0);
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return LastErrorOr(ERROR_ACCESS_DENIED);
    // TOKEN_USER and a SID of at most 68 bytes.
    union {
      TOKEN_USER User;
      uint8_t Bytes[128];
    } user;
    DWORD size;
    BOOL ok = GetTokenInformation(token, TokenUser, &user, sizeof user, &size);
    uint32_t code = LastErrorOr(ERROR_INVALID_SID);
    CloseHandle(token);
    if (!ok) return code;
    char* sid;
    SetLastError(0);
    if (!ConvertSidToStringSidA(user.User.User.Sid, &sid)) return LastErrorOr(ERROR_INVALID_SID);
    char sddl[SddlCap];
    ok = ComposeWorkspaceSddl(sid, sddl, SddlCap);
    LocalFree(sid);
    if (!ok) return ERROR_INVALID_SID;
    SetLastError(0);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr))
      return LastErrorOr(ERROR_INVALID_SECURITY_DESCR);
  }
  security->nLength = sizeof *security;
  security->lpSecurityDescriptor = descriptor;
  security->bInheritHandle = FALSE;
  return 0;
}

// Wine quirk: Wine keeps of the descriptor only what maps to the folder's Unix mode: the entries
// for Everyone are gone (no bits for others), the protection and the Administrators' entry are
// not kept, and what is made inside does not inherit it.
uint32_t MakePrivateDirectory(const char* path) {
  SECURITY_ATTRIBUTES security;
  uint32_t code = MakePrivateSecurity(&security);
  if (code) return code;
  SetLastError(0);
  return CreateDirectoryA(path, &security) ? 0 : LastErrorOr(ERROR_CANNOT_MAKE);
}

bool RemoveFile(const char* path) { return DeleteFileA(path) != FALSE; }

bool RemoveEmptyDirectory(const char* path) { return RemoveDirectoryA(path) != FALSE; }

void TakeEntry(const WIN32_FIND_DATAA& found, FoundEntry* entry) {
  entry->Attributes = found.dwFileAttributes;
  memcpy(entry->Name, found.cFileName, sizeof entry->Name);
  entry->Name[MaxPathChars] = 0;
}

bool FindFirstEntry(const char* pattern, SearchRef* search, FoundEntry* entry) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(pattern, &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  *search = reinterpret_cast<SearchRef>(h);
  TakeEntry(found, entry);
  return true;
}

bool FindNextEntry(SearchRef search, FoundEntry* entry) {
  WIN32_FIND_DATAA found;
  if (!FindNextFileA(reinterpret_cast<HANDLE>(search), &found)) return false;
  TakeEntry(found, entry);
  return true;
}

void EndFind(SearchRef search) { FindClose(reinterpret_cast<HANDLE>(search)); }

bool IsLeadByte(uint8_t byte) { return IsDBCSLeadByte(byte) != FALSE; }

const PlatformOps Win32Ops = {Read,           SetPos,         GetPos,
                              GetSize,        Create,         Write,
                              Close,          SetTime,        SetAttributes,
                              GetAttributes,  MakeDirectory,  MakePrivateDirectory,
                              RemoveFile,     RemoveEmptyDirectory, FindFirstEntry,
                              FindNextEntry,  EndFind,        IsLeadByte,
                              PumpMessages,   RefreshProgress};

}  // namespace

const PlatformOps* Platform = &Win32Ops;
