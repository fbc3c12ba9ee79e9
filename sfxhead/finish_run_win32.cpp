// The exit path.
#include <windows.h>

#include "failure_message.h"
#include "finish_run.h"
#include "platform.h"
#include "progress.h"
#include "run_state.h"
#include "workspace.h"

namespace {

// Subjects are at most about 1 KiB (a cut output path) and system texts 255 characters.
const uint32_t MessageCap = 2048;
const uint32_t SystemTextCap = 256;

}  // namespace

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
  RemoveWorkspace();
  ExitProcess(UINT(ExitCode));
}
