// Cost of the head's own per-chunk display work under Wine: RefreshProgress (the bar invalidated
// and the whole layout painted at once) and PumpMessages, on the head's real progress window.
// Prints one JSON object of microseconds per call.
#include <windows.h>
#include <stdio.h>

#include "progress.h"
#include "run_state.h"

namespace {

const int Calls = 2000;

double Microseconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return double(to.QuadPart - from.QuadPart) * 1e6 / double(frequency.QuadPart);
}

}  // namespace

int main() {
  LARGE_INTEGER frequency, a, b, c, d;
  QueryPerformanceFrequency(&frequency);
  SelectLanguage();
  CreateProgressWindow();
  PumpMessages();
  TotalSize = Calls * 524288 / 2;

  QueryPerformanceCounter(&a);
  for (int i = 0; i < Calls; ++i) {
    DoneSize = int32_t(int64_t(TotalSize) * i / Calls);
    RefreshProgress();
  }
  QueryPerformanceCounter(&b);
  for (int i = 0; i < Calls; ++i) PumpMessages();
  QueryPerformanceCounter(&c);
  // As after each chunk: the paint, then the pump (where Wine pushes the painted window to X).
  for (int i = 0; i < Calls; ++i) {
    DoneSize = int32_t(int64_t(TotalSize) * i / Calls);
    RefreshProgress();
    PumpMessages();
  }
  QueryPerformanceCounter(&d);
  printf("{\"RefreshProgress alone\": %.2f, \"PumpMessages alone\": %.2f, "
         "\"RefreshProgress + PumpMessages (per chunk)\": %.2f}\n",
         Microseconds(a, b, frequency) / Calls, Microseconds(b, c, frequency) / Calls,
         Microseconds(c, d, frequency) / Calls);
  DestroyProgressWindow();
  return 0;
}
