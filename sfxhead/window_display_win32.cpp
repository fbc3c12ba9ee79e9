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

// The box has no owner window and the system's default caption; the progress window stays
// painted behind it, since the box's modal loop dispatches its messages. On a window station
// nobody sees, the failure shows nothing and only the exit code tells it.
int32_t ReportFailure(const char* message) {
  if (WindowStationVisible()) MessageBoxA(nullptr, message, nullptr, MB_ICONERROR);
  DestroyProgressWindow();
  return -1;
}
