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
#include "workspace.h"

namespace {

// Opens the running executable read-only, sharing read and write.
void OpenHostFile() {
  char hostPath[HostPathCap];
  uint32_t code = FetchHostPath(hostPath);
  if (code) FinishRun(hostPath, code);
  SetLastError(0);
  HANDLE h = CreateFileA(hostPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    FetchHostPath(hostPath);
    code = GetLastError();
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
  InitFreeSpace();
  SelectLanguage();
  CreateProgressWindow();
  PumpMessages();

  uint32_t code = MakeWorkDirName();
  if (code) FinishRunOnHost(code);
  EnsureDirectory(WorkDir);

  OpenHostFile();
  StageResult result = RunArchiveStages();
  if (result.Code) {
    if (result.Subject == SubjectOutputPath) FinishRun(OutputPathForMessage(), result.Code);
    FinishRunOnHost(result.Code);
  }
  SetLastError(0);
  if (!CloseHandle(reinterpret_cast<HANDLE>(HostFile))) {
    code = GetLastError();
    FinishRunOnHost(code ? code : ERROR_INVALID_HANDLE);
  }
  HostFile = 0;

  if (!RunFile[0]) FinishRunOnHost(ErrorBadExeFormat);

  DestroyProgressWindow();
  WindowHandle = LargeFont = SmallFont = 0;

  LaunchRunFile();
  FinishRun("", 0);
}
