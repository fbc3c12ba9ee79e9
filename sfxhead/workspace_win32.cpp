// The workspace on Win32: the temporary folder and the random source for its name, the private
// folder with its access list, and the removal and listing calls of the clean-up.
#include <windows.h>
#include <sddl.h>

#include <string.h>

#include "ansi_path.h"
#include "dll_search.h"
#include "finish_run.h"
#include "platform.h"
#include "run_state.h"
#include "workspace.h"

namespace {

// A failure must never read as success: a call that fails without leaving a code reports `fallback`.
uint32_t LastErrorOr(uint32_t fallback) {
  DWORD code = GetLastError();
  return code ? code : fallback;
}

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

uint32_t TickNow(void*) { return GetTickCount(); }

void SleepFor(void*, uint32_t milliseconds) { Sleep(milliseconds); }

void TakeEntry(const WIN32_FIND_DATAA& found, FoundEntry* entry) {
  entry->Attributes = found.dwFileAttributes;
  memcpy(entry->Name, found.cFileName, sizeof entry->Name);
  entry->Name[MaxPathChars] = 0;
}

}  // namespace

// Wine quirk: Wine keeps of the descriptor only what maps to the folder's Unix mode: the entries
// for Everyone are gone (no bits for others), the protection and the Administrators' entry are
// not kept, and what is made inside does not inherit it.
uint32_t Win32MakePrivateDirectory(const FileSystem*, const char* path) {
  SECURITY_ATTRIBUTES security;
  uint32_t code = MakePrivateSecurity(&security);
  if (code) return code;
  SetLastError(0);
  return CreateDirectoryA(path, &security) ? 0 : LastErrorOr(ERROR_CANNOT_MAKE);
}

uint32_t Win32RemoveFile(const FileSystem*, const char* path) {
  SetLastError(0);
  return DeleteFileA(path) ? 0 : LastErrorOr(ERROR_ACCESS_DENIED);
}

uint32_t Win32RemoveEmptyDirectory(const FileSystem*, const char* path) {
  SetLastError(0);
  return RemoveDirectoryA(path) ? 0 : LastErrorOr(ERROR_ACCESS_DENIED);
}

bool Win32FindFirstEntry(const FileSystem*, const char* pattern, SearchRef* search, FoundEntry* entry) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(pattern, &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  *search = reinterpret_cast<SearchRef>(h);
  TakeEntry(found, entry);
  return true;
}

bool Win32FindNextEntry(const FileSystem*, SearchRef search, FoundEntry* entry) {
  WIN32_FIND_DATAA found;
  if (!FindNextFileA(reinterpret_cast<HANDLE>(search), &found)) return false;
  TakeEntry(found, entry);
  return true;
}

void Win32EndFind(const FileSystem*, SearchRef search) { FindClose(reinterpret_cast<HANDLE>(search)); }


void MakeWorkspace() {
  char temp[TempPathCap + 1];
  uint32_t code = FetchTempPath(temp);
  if (code) FinishRunOnHost(code);
  // Names after the first come from the system's random source; the clock stands in without it.
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  uint32_t seed = GetTickCount() ^ counter.LowPart;
  uint32_t random;
  if (SystemRandom(&random)) seed = random;
  char workspace[WorkDirCap];
  code = CreateWorkspace(&Win32Files, temp, GetCurrentProcessId(), seed, workspace, WorkDirCap);
  if (code) {
    if (!workspace[0]) FinishRunOnHost(code);
    FinishRun(workspace, code);
  }
  memcpy(WorkDir, workspace, WorkDirCap);
}

void RemoveWorkspace() {
  static const CleanUpClock clock = {nullptr, TickNow, SleepFor};
  CleanUpWorkspace(&Win32Files, &clock, ExtractedList.Data, ExtractedList.Length, WorkDir);
}
