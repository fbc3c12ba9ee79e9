// The entry point and the run sequence. The head is linked without the C runtime's start-up
// code: HeadEntry is the process entry, and the run always ends in FinishRun (ExitProcess).
#include <windows.h>

#include "archive_extract.h"
#include "finish_run.h"
#include "free_space.h"
#include "launch.h"
#include "payload_location.h"
#include "progress.h"
#include "run_state.h"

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

// Opens the running executable read-only, sharing read and write.
void OpenHostFile() {
  char hostPath[HostPathCap];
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
  HostFile = reinterpret_cast<FileRef>(h);
}

// The archive stages; a failure comes back with its subject.
StageResult RunArchiveStages() {
  uint32_t code = FindPayloadStart(HostFile, &PayloadStart);
  if (code) return HostFailure(code);
  if (PayloadStart == 0) return HostFailure(ErrorBadExeFormat);
  bool atTerminator = false;
  StageResult result = ScanArchive(HostFile, PayloadStart, &atTerminator);
  if (result.Code) return result;
  if (TotalSize == 0 || (TotalSize > 0 && !atTerminator)) return HostFailure(ErrorBadExeFormat);
  CheckFreeSpace();
  return ExtractArchive(HostFile, PayloadStart);
}

}  // namespace

extern "C" void HeadEntry() {
  RestrictDllSearch();
  InitFreeSpace();
  SelectLanguage();
  CreateProgressWindow();
  PumpMessages();

  MakeWorkspace();

  OpenHostFile();
  StageResult result = RunArchiveStages();
  if (result.Code) {
    if (result.Subject == SubjectOutputPath) FinishRun(OutputPathForMessage(), result.Code);
    FinishRunOnHost(result.Code);
  }
  SetLastError(0);
  if (!CloseHandle(reinterpret_cast<HANDLE>(HostFile))) {
    uint32_t code = GetLastError();
    FinishRunOnHost(code ? code : ERROR_INVALID_HANDLE);
  }
  HostFile = 0;

  if (!RunFile[0]) FinishRunOnHost(ErrorBadExeFormat);

  DestroyProgressWindow();
  WindowHandle = LargeFont = SmallFont = 0;

  LaunchRunFile();
  FinishRun("", 0);
}
