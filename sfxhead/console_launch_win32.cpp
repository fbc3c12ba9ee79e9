// The console head's launch: the run file shares the head's console and standard handles, pipes
// and redirected files included, so that a command-line tool packed into the head behaves as the
// tool itself: its output reaches the caller, the caller's input reaches it, a console is seen as
// a console, and Ctrl+C reaches it (it is in the head's process group).
//
// - A program (.exe, .com) is started with CreateProcessA, the head's standard handles given as
//   its own and inherited. The shell would start it the same way but without the handles.
// - A batch file (.bat, .cmd) is run by the system folder's cmd.exe, started the same way: the
//   shell would start it through the same interpreter, but in a console of its own.
// - Any other file goes to the shell as in the windowed head (COM on the thread, SEE_MASK_NOASYNC)
//   and with SEE_MASK_NO_CONSOLE: a console program that opens it shares the head's console (not
//   redirected handles), a windowed one behaves as under the windowed head.
// The working directory is WorkDir and the arguments are forwarded as RunParams in each case.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string.h>

#include "command_line.h"
#include "console_command.h"
#include "finish_run.h"
#include "launch.h"
#include "run_state.h"

namespace {

const char* CharStepA(const char* p) { return CharNextA(p); }

// The system folder's path is at most MAX_PATH characters; "\cmd.exe" follows.
const UINT InterpreterCap = MAX_PATH + 9;

[[noreturn]] void StartFailed() {
  DWORD code = GetLastError();
  FinishRun(RunFile, code ? code : ERROR_FILE_NOT_FOUND);
}

HANDLE StartDirectly(RunFileKind kind) {
  char interpreter[InterpreterCap] = "";
  if (kind == RunBatch) {
    UINT n = GetSystemDirectoryA(interpreter, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) FinishRunOnHost(n ? ERROR_INSUFFICIENT_BUFFER : ERROR_PATH_NOT_FOUND);
    memcpy(interpreter + n, "\\cmd.exe", 9);
  }
  Text commandLine = {};
  if (!ConsoleCommandLine(kind, RunFile, TextZ(RunParams), interpreter, &commandLine))
    FinishRunOnHost(ERROR_NOT_ENOUGH_MEMORY);

  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  SetLastError(0);
  if (!CreateProcessA(kind == RunBatch ? interpreter : RunFile, commandLine.Data, nullptr, nullptr,
                      TRUE, 0, nullptr, WorkDir, &startup, &process))
    StartFailed();
  CloseHandle(process.hThread);
  return process.hProcess;
}

HANDLE StartThroughShell() {
  // The shell may hand the start to a COM handler, which needs COM on the calling thread:
  // apartment-threaded, without OLE1's DDE. A failure leaves the shell to do without.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOA info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // NOASYNC: this thread has no message loop and the process ends soon after, so the shell
  // must finish the start (a hand-over by DDE included) before it returns.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NO_CONSOLE | SEE_MASK_NOASYNC;
  info.lpFile = RunFile;
  info.lpParameters = TextZ(RunParams);
  info.lpDirectory = WorkDir;
  info.nShow = SW_SHOWNORMAL;
  SetLastError(0);
  if (!ShellExecuteExA(&info)) StartFailed();
  return info.hProcess;
}

}  // namespace

void LaunchRunFile() {
  if (!BuildRunParams(GetCommandLineA(), CharStepA, &RunParams)) FinishRunOnHost(ERROR_NOT_ENOUGH_MEMORY);
  RunFileKind kind = RunFileKindOf(RunFile);
  ExitCode = 0;
  HANDLE process = kind == RunOther ? StartThroughShell() : StartDirectly(kind);
  // With no process handle (the shell passed the file to a running program) the wait and the
  // query fail at once and ExitCode stays 0.
  WaitForSingleObject(process, INFINITE);
  GetExitCodeProcess(process, reinterpret_cast<DWORD*>(&ExitCode));
  CloseHandle(process);
}
