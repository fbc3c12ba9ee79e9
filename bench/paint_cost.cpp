// Cost of the head's own per-chunk display work under Wine, on the head's real progress window:
// RefreshProgress (the bar invalidated and painted at once) and PumpMessages,
// and the pieces they are made of, each in a loop of its own; then the same refresh and pump
// between the file calls of one 4 KiB entry, as in a real run, against those file calls alone.
// Prints one JSON object of microseconds per call.
#include <windows.h>
#include <stdio.h>

#include "progress.h"
#include "run_state.h"

namespace {

const int Calls = 2000;
const RECT Bar = {16, 60, 304, 80};
LARGE_INTEGER Frequency;
char Folder[MAX_PATH];
char Buffer[4096];

double Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) * 1e6 / double(Frequency.QuadPart);
}

HWND Window() { return reinterpret_cast<HWND>(WindowHandle); }

void Step(int i) { DoneSize = int32_t(int64_t(TotalSize) * i / Calls); }

// The file calls the head makes for one small entry of a folder it has just made: create, write,
// time, close, the attributes read back (a new file has the archive attribute the entry stores,
// so they are not set), and at the clean-up the attributes read and the deletion.
void FileWork(int i) {
  char path[MAX_PATH];
  snprintf(path, sizeof path, "%s\\f%05d.dat", Folder, i);
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD put;
  WriteFile(h, Buffer, sizeof Buffer, &put, nullptr);
  FILETIME local, utc;
  if (DosDateTimeToFileTime(0x5021, 0x6000, &local) && LocalFileTimeToFileTime(&local, &utc))
    SetFileTime(h, nullptr, nullptr, &utc);
  CloseHandle(h);
  if (GetFileAttributesA(path) != FILE_ATTRIBUTE_ARCHIVE) SetFileAttributesA(path, FILE_ATTRIBUTE_ARCHIVE);
  GetFileAttributesA(path);
  DeleteFileA(path);
}

bool First = true;

template <typename Body>
void Measure(const char* name, Body body) {
  double start = Now();
  for (int i = 0; i < Calls; ++i) body(i);
  printf("%s\"%s\": %.2f", First ? "" : ", ", name, (Now() - start) / Calls);
  First = false;
}

}  // namespace

int main() {
  QueryPerformanceFrequency(&Frequency);
  GetTempPathA(MAX_PATH, Folder);
  snprintf(Folder + lstrlenA(Folder), sizeof Folder - size_t(lstrlenA(Folder)), "paint%08lX",
           GetCurrentProcessId());
  CreateDirectoryA(Folder, nullptr);
  SelectLanguage();
  CreateProgressWindow();
  PumpMessages();
  TotalSize = Calls * 4096;

  printf("{");
  Measure("RefreshProgress alone", [](int i) { Step(i); RefreshProgress(); });
  // What a paint of the whole layout costs, for comparison: a refresh paints the bar alone.
  Measure("a paint of the whole window (InvalidateRect of all, UpdateWindow)", [](int i) {
    Step(i);
    InvalidateRect(Window(), nullptr, FALSE);
    UpdateWindow(Window());
  });
  Measure("PumpMessages alone", [](int) { PumpMessages(); });
  Measure("RefreshProgress + PumpMessages (per chunk)", [](int i) {
    Step(i);
    RefreshProgress();
    PumpMessages();
  });
  Measure("InvalidateRect (bar)", [](int) { InvalidateRect(Window(), &Bar, FALSE); });
  Measure("InvalidateRect + BeginPaint + EndPaint (nothing drawn)", [](int) {
    PAINTSTRUCT paint;
    InvalidateRect(Window(), &Bar, FALSE);
    BeginPaint(Window(), &paint);
    EndPaint(Window(), &paint);
  });
  Measure("the same + PumpMessages", [](int) {
    PAINTSTRUCT paint;
    InvalidateRect(Window(), &Bar, FALSE);
    BeginPaint(Window(), &paint);
    EndPaint(Window(), &paint);
    PumpMessages();
  });
  Measure("file calls of a 4 KiB entry", [](int i) { FileWork(i); });
  Measure("file calls + RefreshProgress + PumpMessages", [](int i) {
    FileWork(i);
    Step(i);
    RefreshProgress();
    PumpMessages();
  });
  Measure("file calls + PumpMessages", [](int i) {
    FileWork(i);
    PumpMessages();
  });

  // The drawing calls of one paint, each in a loop of its own inside one BeginPaint on the
  // invalidated bar, as a refresh makes them: the captions lie outside the bar and are clipped.
  PAINTSTRUCT paint;
  InvalidateRect(Window(), &Bar, FALSE);
  static HDC dc;
  dc = BeginPaint(Window(), &paint);
  static char text[4096];
  Measure("in a paint: LoadStringA (corner caption)", [](int) {
    LoadStringA(GetModuleHandleA(nullptr), 65441, text, sizeof text);
  });
  Measure("in a paint: SelectObject x2 (both fonts)", [](int) {
    SelectObject(dc, reinterpret_cast<HFONT>(SmallFont));
    SelectObject(dc, reinterpret_cast<HFONT>(LargeFont));
  });
  Measure("in a paint: SetBkColor + SetTextColor (GetSysColor x2)", [](int) {
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  });
  Measure("in a paint: GetTextExtentPoint32A", [](int) {
    SIZE extent;
    GetTextExtentPoint32A(dc, "45 %", 4, &extent);
  });
  Measure("in a paint: TextOutA of a caption (clipped away)", [](int) {
    TextOutA(dc, 16, 12, "Extracting files", 16);
  });
  Measure("in a paint: DrawEdge x2 (outer edge, bar frame)", [](int) {
    RECT outer = {0, 0, 320, 96}, frame = {14, 58, 306, 82};
    DrawEdge(dc, &outer, EDGE_RAISED, BF_RECT);
    DrawEdge(dc, &frame, EDGE_SUNKEN, BF_RECT);
  });
  Measure("in a paint: ExtTextOutA x2 (both parts of the bar)", [](int i) {
    RECT done = {16, 60, 16 + i % 288, 80}, rest = {16 + i % 288, 60, 304, 80};
    ExtTextOutA(dc, 140, 62, ETO_OPAQUE | ETO_CLIPPED, &done, "45 %", 4, nullptr);
    ExtTextOutA(dc, 140, 62, ETO_OPAQUE | ETO_CLIPPED, &rest, "45 %", 4, nullptr);
  });
  EndPaint(Window(), &paint);

  // Measurement only: the same window from a class with its own device context (CS_OWNDC),
  // which the head's class does not have; shows what BeginPaint's device context costs.
  WNDCLASSEXA own = {};
  own.cbSize = sizeof own;
  own.style = CS_OWNDC;
  own.lpfnWndProc = DefWindowProcA;
  own.hInstance = GetModuleHandleA(nullptr);
  own.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  own.lpszClassName = "paintcostowndc";
  RegisterClassExA(&own);
  HWND headWindow = Window();
  HWND ownWindow = CreateWindowExA(WS_EX_TOOLWINDOW, own.lpszClassName, nullptr,
                                   WS_POPUP | WS_VISIBLE, 100, 100, 320, 96, nullptr, nullptr,
                                   own.hInstance, nullptr);
  ShowWindow(headWindow, SW_HIDE);
  PumpMessages();
  WindowHandle = reinterpret_cast<uintptr_t>(ownWindow);
  Measure("what-if, class with CS_OWNDC: RefreshProgress + PumpMessages", [](int i) {
    Step(i);
    RefreshProgress();
    PumpMessages();
  });
  WindowHandle = reinterpret_cast<uintptr_t>(headWindow);
  DestroyWindow(ownWindow);
  printf("}\n");
  RemoveDirectoryA(Folder);
  DestroyProgressWindow();
  return 0;
}
