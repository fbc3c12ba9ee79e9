// The exit path, the workspace name and the removal of the workspace tree.
#include <windows.h>

#include <string.h>

#include "failure_message.h"
#include "finish_run.h"
#include "progress.h"
#include "run_state.h"
#include "workspace.h"

namespace {

// Subjects are at most about 1 KiB (a cut output path) and system texts 255 characters.
const uint32_t MessageCap = 2048;
const uint32_t SystemTextCap = 256;

// The tree walk's shared path buffer. Entries whose path would not fit are passed over.
const uint32_t TreePathCap = 2 * MAX_PATH;
char TreePath[TreePathCap];

bool IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// TreePath holds a directory with a trailing backslash. Removes its visible subdirectories depth
// first (never a file, never a hidden, system or volume-label entry), then the directory itself.
bool ClearDirectory() {
  uint32_t length = uint32_t(strlen(TreePath));
  if (length + 4 <= TreePathCap) {
    memcpy(TreePath + length, "*.*", 4);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(TreePath, &found);
    TreePath[length] = 0;
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 0x8)) continue;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsDotName(found.cFileName)) continue;
        uint32_t name = uint32_t(strlen(found.cFileName));
        if (length + name + 2 > TreePathCap) continue;
        memcpy(TreePath + length, found.cFileName, name + 1);
        SetFileAttributesA(TreePath, 0);
        TreePath[length + name] = '\\';
        TreePath[length + name + 1] = 0;
        ClearDirectory();
        TreePath[length] = 0;
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
  }
  TreePath[length - 1] = 0;
  return RemoveDirectoryA(TreePath) != FALSE;
}

void DeleteExtractedFiles() {
  char* p = ExtractedList.Data;
  if (!p) return;
  char* end = p + ExtractedList.Length;
  for (;;) {
    char* cr = static_cast<char*>(memchr(p, '\r', size_t(end - p)));
    if (!cr) break;
    *cr = 0;
    SetFileAttributesA(p, 0);
    DeleteFileA(p);
    p = cr + 1;
  }
}

}  // namespace

bool DeleteTree(const char* path) {
  const char* first = path;
  while (*first && uint8_t(*first) <= 0x20) ++first;
  if (!*first) return true;
  uint32_t length = uint32_t(strlen(path));
  bool slash = !EndsWithBackslash(path, length);
  if (length + (slash ? 1 : 0) + 1 > TreePathCap) return false;
  memcpy(TreePath, path, length);
  if (slash) TreePath[length++] = '\\';
  TreePath[length] = 0;
  return ClearDirectory();
}

uint32_t FetchHostPath(char* buffer) {
  SetLastError(0);
  DWORD n = GetModuleFileNameA(nullptr, buffer, HostPathCap);
  buffer[HostPathCap - 1] = 0;
  if (n == 0) {
    DWORD code = GetLastError();
    return code ? code : ERROR_INVALID_FUNCTION;
  }
  if (n >= HostPathCap) return ERROR_INSUFFICIENT_BUFFER;
  return 0;
}

void FinishRunOnHost(uint32_t code) {
  char hostPath[HostPathCap];
  FetchHostPath(hostPath);
  FinishRun(hostPath, code);
}

uint32_t MakeWorkDirName() {
  char temp[TempPathCap + 1];
  SetLastError(0);
  DWORD n = GetTempPathA(TempPathCap, temp);
  if (n == 0) {
    DWORD code = GetLastError();
    return code ? code : ERROR_PATH_NOT_FOUND;
  }
  if (n > TempPathCap) return ERROR_FILENAME_EXCED_RANGE;
  temp[TempPathCap] = 0;
  return ComposeWorkDir(temp, GetCurrentProcessId(), WorkDir, WorkDirCap) ? 0
                                                                          : ERROR_FILENAME_EXCED_RANGE;
}

void FinishRun(const char* subject, uint32_t code) {
  if (code != 0) {
    char systemText[SystemTextCap];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             nullptr, code, 0, systemText, SystemTextCap, nullptr);
    if (n == 0 || n >= SystemTextCap) n = 0;
    TrimSystemText(systemText, n);
    char message[MessageCap];
    ComposeFailureMessage(systemText, subject, message, MessageCap);
    MessageBoxA(nullptr, message, nullptr, MB_ICONERROR);
    DestroyProgressWindow();
    ExitCode = -1;
  }
  DeleteExtractedFiles();
  if (WorkDir[0]) DeleteTree(WorkDir);
  ExitProcess(UINT(ExitCode));
}
