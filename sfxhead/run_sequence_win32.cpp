// The entry point and the run sequence. The head is linked without the C runtime's start-up
// code: HeadEntry is the process entry, and the run always ends in FinishRun (ExitProcess).
#include <windows.h>

#include "archive_walk.h"
#include "display.h"
#include "dll_search.h"
#include "finish_run.h"
#include "free_space.h"
#include "launch.h"
#include "platform.h"
#include "run_state.h"
#include "workspace.h"

namespace {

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
