// The entry point and the run sequence. The head is linked without the C runtime's start-up
// code: HeadEntry is the process entry, and the run always ends in FinishRun (ExitProcess).
#include <windows.h>

#include "archive_walk.h"
#include "display.h"
#include "finish_run.h"
#include "free_space.h"
#include "launch.h"
#include "platform.h"
#include "run_state.h"
#include "workspace.h"

namespace {

// Restricts the DLL search of this process to the system folder, so that a DLL planted beside
// the package (a downloads folder) or in the current folder is never loaded in place of a system
// one by the calls that load DLLs late (window theming, the shell's launch). Looked up by name:
// systems without SetDefaultDllDirectories keep their own search order and still run the head.
// DLLs imported by the head itself are loaded before this runs; they are the system's known DLLs.
void RestrictDllSearch() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  FARPROC found = kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
  // Through a plain function type: the cast from FARPROC is then not a warned one.
  if (found)
    reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)()>(found))(
        0x00000800);  // LOAD_LIBRARY_SEARCH_SYSTEM32
}

// Opens the running executable read-only, sharing read and write, into HostFile; hostPath
// (HostPathCap bytes) receives its path.
void OpenHostFile(char* hostPath) {
  uint32_t code = FetchHostPath(hostPath);
  if (code) FinishRun(hostPath, code);
  SetLastError(0);
  HANDLE h = CreateFileA(hostPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Read first: fetching the path again sets the last error.
    code = GetLastError();
    FetchHostPath(hostPath);
    FinishRun(hostPath, code ? code : ERROR_OPEN_FAILED);
  }
  AdoptWin32File(reinterpret_cast<uintptr_t>(h), &HostFile);
}

ArchiveWalk Walk;

}  // namespace

extern "C" void HeadEntry() {
  RestrictDllSearch();
  InitFreeSpace();
  OpenDisplay();

  MakeWorkspace();

  char hostPath[HostPathCap];
  OpenHostFile(hostPath);
  // The archive stages, up to the check that a file to run was found; HostFile is closed when
  // they get that far.
  Walk.Files = &Win32Files;
  Walk.Progress = &DisplayProgress;
  Walk.Host = &HostFile;
  Walk.HostPath = hostPath;
  Walk.CheckRoom = CheckFreeSpace;
  AttachRunState(&Walk);
  StageResult result = WalkArchive(&Walk);
  if (result.Code) FinishRun(result.Subject, result.Code);

  CloseDisplay();

  LaunchRunFile();
  FinishRun("", 0);
}
