// The exit path.
#include <windows.h>

#include "display.h"
#include "failure_message.h"
#include "finish_run.h"
#include "platform.h"
#include "run_state.h"
#include "workspace.h"

namespace {

// Subjects are at most about 1 KiB (a cut output path) and system texts 255 characters.
const uint32_t MessageCap = 2048;
const uint32_t SystemTextCap = 256;

}  // namespace

void FinishRunOnHost(uint32_t code) {
  char hostPath[HostPathCap];
  // Its error code is not checked: the buffer is NUL-terminated either way, so a partial path
  // still serves as the subject.
  FetchHostPath(hostPath);
  FinishRun(hostPath, code);
}

void FinishRun(const char* subject, uint32_t code) {
  if (code != 0) {
    char systemText[SystemTextCap];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             nullptr, code, 0, systemText, SystemTextCap, nullptr);
    // An unknown code, or a text filling the whole buffer, leaves an empty system text: the
    // message is then the subject followed by CR LF, CR LF.
    if (n == 0 || n >= SystemTextCap) n = 0;
    TrimSystemText(systemText, n);
    char message[MessageCap];
    ComposeFailureMessage(systemText, subject, message, MessageCap);
    ExitCode = ReportFailure(message);
  }
  // For code 0, ExitCode keeps the value the run stored.
  RemoveWorkspace();
  ExitProcess(UINT(ExitCode));
}
