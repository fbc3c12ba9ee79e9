// Starting the flagged file with the forwarded arguments and waiting for it.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string.h>

#include "command_line.h"
#include "finish_run.h"
#include "launch.h"
#include "run_state.h"

namespace {

const char* CharStepA(const char* p) { return CharNextA(p); }

}  // namespace

void LaunchRunFile() {
  if (!BuildRunParams(GetCommandLineA(), CharStepA, &RunParams)) FinishRunOnHost(ERROR_NOT_ENOUGH_MEMORY);

  // The shell may hand the start to a COM handler, which needs COM on the calling thread:
  // apartment-threaded, without OLE1's DDE. A failure leaves the shell to do without.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOA info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // NOASYNC: this thread has no message loop and the process ends soon after, so the shell
  // must finish the start (a hand-over by DDE included) before it returns.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpFile = RunFile;
  info.lpParameters = TextZ(RunParams);
  info.lpDirectory = WorkDir;
  info.nShow = SW_SHOWNORMAL;
  ExitCode = 0;
  SetLastError(0);
  // Wine 10 quirk: when ShellExecuteExA fails it leaves ERROR_INVALID_HANDLE as the last error
  // whatever the cause (a file that is no program, a type that nothing opens), so the box says
  // "Invalid handle" there; Windows and Wine 8 leave the cause's code.
  if (!ShellExecuteExA(&info)) {
    DWORD code = GetLastError();
    FinishRun(RunFile, code ? code : ERROR_FILE_NOT_FOUND);
  }
  // With no process handle (the shell passed the file to a running program) the wait and the
  // query fail at once and ExitCode stays 0.
  WaitForSingleObject(info.hProcess, INFINITE);
  GetExitCodeProcess(info.hProcess, reinterpret_cast<DWORD*>(&ExitCode));
  CloseHandle(info.hProcess);
}
