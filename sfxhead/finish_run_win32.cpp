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

// A window station that is not visible (a service's, a deployment tool's run as SYSTEM, a task
// run whether the user is logged on or not) shows nobody a message box, and the box waits for
// an answer that can never come. What cannot be asked is taken as visible.
bool WindowStationVisible() {
  USEROBJECTFLAGS flags;
  DWORD size;
  HWINSTA station = GetProcessWindowStation();
  if (!station || !GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &size)) return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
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
    if (WindowStationVisible()) MessageBoxA(nullptr, message, nullptr, MB_ICONERROR);
    DestroyProgressWindow();
    ExitCode = -1;
  }
  DeleteListedFiles(&Win32Files, ExtractedList.Data, ExtractedList.Length, WorkDir);
  if (WorkDir[0]) DeleteTree(&Win32Files, WorkDir);
  ExitProcess(UINT(ExitCode));
}
