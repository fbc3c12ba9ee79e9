// The windowed head's display: the progress window while the archive is walked, and a message
// box for a failure.
#include <windows.h>

#include "display.h"
#include "progress.h"
#include "run_state.h"

namespace {

uint32_t PumpSink(void*) {
  PumpMessages();
  return 0;
}
void RefreshSink(void*) { RefreshProgress(); }

}  // namespace

const ProgressSink DisplayProgress = {nullptr, PumpSink, RefreshSink};

void OpenDisplay() {
  SelectLanguage();
  CreateProgressWindow();
  PumpMessages();
}

void CloseDisplay() {
  DestroyProgressWindow();
  WindowHandle = LargeFont = SmallFont = 0;
}

// The box has no owner window and the system's default caption; the progress window stays
// painted behind it, since the box's modal loop dispatches its messages.
int32_t ReportFailure(const char* message) {
  MessageBoxA(nullptr, message, nullptr, MB_ICONERROR);
  DestroyProgressWindow();
  return -1;
}
