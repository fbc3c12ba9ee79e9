// The console head's display. While the archive is walked, one line on standard error,
// rewritten in place, with the wait caption and the percentage, only when standard error is a
// console; it is erased before the run file starts, so that nothing of it stays in the caller's
// console. A failure is its message on one line of standard error, never a window.
//
// Ctrl+C and Ctrl+Break: the handler runs on a thread of its own and only sets a flag. Before the
// launch the next pump ends the walk, the run ends as a failure does (everything extracted is
// removed) and the head exits with STATUS_CONTROL_C_EXIT, printing nothing, as console programs
// end on Ctrl+C. From the launch on the event is the run file's, which shares the console and the
// process group; the head only survives it, waits, cleans up and passes the run file's code on.
#include <windows.h>

#include "captions.h"
#include "display.h"
#include "failure_message.h"
#include "finish_run.h"
#include "progress_math.h"
#include "run_state.h"

namespace {

// STATUS_CONTROL_C_EXIT.
const int32_t ControlCExit = int32_t(0xC000013A);
// The code that a stopped pump ends the walk with; never shown.
const uint32_t StopCode = ERROR_OPERATION_ABORTED;

// The longest wait caption (28 bytes, one character each), a blank and "100 %", and the two
// carriage returns around an erasure.
const int LineCap = 40;
// The longest failure message (MessageCap of the exit path) and its line end.
const int FailureCap = 2048 + 2;

HANDLE ConsoleError;           // standard error while it is a console and a line may show; else 0
uint8_t Language;
int ShownLength;               // the length of the line on screen; 0: none
char ShownPercent[PercentTextCap];
volatile LONG Interrupted;     // written by the handler thread
volatile LONG Launched;        // from here on Ctrl+C is the run file's
bool Stopped;                  // the run ends for an interruption

BOOL WINAPI OnControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  if (!Launched) InterlockedExchange(&Interrupted, 1);
  return TRUE;
}

bool IsConsole(HANDLE h) {
  DWORD mode;
  return h && GetConsoleMode(h, &mode);
}

void Write(HANDLE h, const WCHAR* text, int length) {
  DWORD written;
  WriteConsoleW(h, text, DWORD(length), &written, nullptr);
}

// The code page's bytes as the console's characters: the console shows its own code page,
// which is not the ANSI one the texts are in.
int Widen(const char* bytes, int length, WCHAR* out, int cap) {
  return length > 0 ? MultiByteToWideChar(CP_ACP, 0, bytes, length, out, cap) : 0;
}

void ShowProgress() {
  char percent[PercentTextCap];
  uint32_t percentLength = PercentText(ProgressRatio(DoneSize, TotalSize), percent);
  if (ShownLength && lstrcmpA(percent, ShownPercent) == 0) return;
  lstrcpyA(ShownPercent, percent);
  const Caption& wait = WaitCaptions[Language];
  WCHAR line[LineCap];
  line[0] = L'\r';
  int n = 1 + Widen(wait.Bytes, wait.Length, line + 1, LineCap - 8);
  line[n++] = L' ';
  n += Widen(percent, int(percentLength), line + n, LineCap - n);
  Write(ConsoleError, line, n);
  ShownLength = n - 1;
}

// Blanks over the line and back to its start.
void EraseProgress() {
  if (!ShownLength) return;
  WCHAR blank[LineCap + 2];
  int n = 0;
  blank[n++] = L'\r';
  for (int i = 0; i < ShownLength; ++i) blank[n++] = L' ';
  blank[n++] = L'\r';
  Write(ConsoleError, blank, n);
  ShownLength = 0;
}

uint32_t PumpSink(void*) {
  if (!Interrupted) return 0;
  Stopped = true;
  return StopCode;
}

void RefreshSink(void*) {
  if (ConsoleError) ShowProgress();
}

}  // namespace

const ProgressSink DisplayProgress = {nullptr, PumpSink, RefreshSink};

void OpenDisplay() {
  SetConsoleCtrlHandler(OnControl, TRUE);
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  ConsoleError = IsConsole(error) ? error : nullptr;
  Language = CaptionLanguageFor(GetSystemDefaultLangID());
  if (ConsoleError) ShowProgress();
}

void CloseDisplay() {
  EraseProgress();
  ConsoleError = nullptr;
  InterlockedExchange(&Launched, 1);
  // An interruption after the walk's last pump, before the launch, still ends the run; from the
  // store above on, a new one is the run file's.
  if (Interrupted) {
    Stopped = true;
    FinishRunOnHost(StopCode);
  }
}

int32_t ReportFailure(const char* message) {
  EraseProgress();
  ConsoleError = nullptr;
  if (Stopped) return ControlCExit;
  char line[FailureCap];
  lstrcpynA(line, message, FailureCap - 2);
  int n = int(JoinMessageLines(line));
  line[n++] = '\r';
  line[n++] = '\n';
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written;
  if (IsConsole(error)) {
    WCHAR wide[FailureCap];
    Write(error, wide, Widen(line, n, wide, FailureCap));
  } else {
    WriteFile(error, line, DWORD(n), &written, nullptr);
  }
  return -1;
}
