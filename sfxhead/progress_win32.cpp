// The progress window: a raised 320 x 96 popup tool window in the middle of the screen with an
// optional grey corner caption, the two caption lines and a sunken percentage bar.
//
// It has no message loop: the thread that does the work drains its queue (PumpMessages) and
// repaints the bar (RefreshProgress) between pieces of work. Every call here is a no-op while
// WindowHandle is 0, so a window that could not be created costs nothing and never turns into an
// invalidation of the whole desktop (which is what a null window means to InvalidateRect).
#include <windows.h>

#include "captions.h"
#include "progress.h"
#include "progress_math.h"
#include "run_state.h"

namespace {

const char ClassName[] = "mksfxwindowclass";

const int WindowWidth = 320;
const int WindowHeight = 96;
const int LargeFontHeight = 16;  // cell heights, in pixels of the window's device context
const int SmallFontHeight = 11;
const char FontFace[] = "MS Sans Serif";

// String resource of the grey top-right caption; empty when the string table has none.
const UINT CornerCaptionId = 65441;
const int CornerCaptionCap = 4096;
const int CornerCaptionRight = WindowWidth - 8;
const int CornerCaptionTop = 4;

const int CaptionLeft = 16;
const int TitleTop = 12;
const int WaitTop = 32;

constexpr RECT OuterEdge = {0, 0, WindowWidth, WindowHeight};
constexpr RECT BarFrame = {14, 58, 306, 82};
// Just inside the 2-pixel sunken frame: BarInsideWidth pixels wide.
constexpr RECT BarRect = {16, 60, 16 + BarInsideWidth, 80};
const int PercentTop = 62;

static_assert(BarRect.right - BarRect.left == BarInsideWidth, "the bar's inside is 288 wide");

HINSTANCE ModuleInstance;
char CornerCaption[CornerCaptionCap];

HWND Window() { return reinterpret_cast<HWND>(WindowHandle); }

uintptr_t MakeFont(int height) {
  return reinterpret_cast<uintptr_t>(CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                                 DEFAULT_CHARSET, 0, 0, 0, 0, FontFace));
}

void SelectFont(HDC dc, uintptr_t font) {
  // A font that could not be made leaves the device context's own font in place.
  if (font) SelectObject(dc, reinterpret_cast<HFONT>(font));
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// The whole layout, in painting order. BeginPaint clips it to the invalid region, so a refresh
// that invalidated only the bar changes only the bar's pixels.
//
// The two opaque text calls of the bar come last and cover every pixel of the bar. So when all
// that is to be painted lies inside the bar (a refresh), everything drawn before them is clipped
// away or painted over, and those calls are left out: the corner caption (its string not even
// loaded), the caption lines and both edges. A paint of anything beyond the bar draws the whole
// layout.
LRESULT PaintProgress() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(Window(), &paint);
  if (!dc) return 0;
  bool barOnly = Inside(paint.rcPaint, BarRect);

  if (!barOnly) {
    SelectFont(dc, SmallFont);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    int cornerLength = LoadStringA(ModuleInstance, CornerCaptionId, CornerCaption, CornerCaptionCap);
    if (cornerLength > CornerCaptionCap - 1) cornerLength = CornerCaptionCap - 1;
    if (cornerLength > 0) {
      SIZE extent = {0, 0};
      GetTextExtentPoint32A(dc, CornerCaption, cornerLength, &extent);
      TextOutA(dc, CornerCaptionRight - extent.cx, CornerCaptionTop, CornerCaption, cornerLength);
    }
  }

  SelectFont(dc, LargeFont);
  if (!barOnly) {
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    uint8_t language = LangIndex < LanguageCount ? LangIndex : uint8_t(LanguageEnglish);
    const Caption& title = TitleCaptions[language];
    const Caption& wait = WaitCaptions[language];
    TextOutA(dc, CaptionLeft, TitleTop, title.Bytes, title.Length);
    TextOutA(dc, CaptionLeft, WaitTop, wait.Bytes, wait.Length);
  }

  float r = ProgressRatio(DoneSize, TotalSize);
  char percent[PercentTextCap];
  int percentLength = int(PercentText(r, percent));
  int w = DoneWidth(r);
  SIZE extent = {0, 0};
  GetTextExtentPoint32A(dc, percent, percentLength, &extent);
  int tx = BarRect.left + (BarInsideWidth - int(extent.cx)) / 2;

  if (!barOnly) {
    RECT outer = OuterEdge;
    DrawEdge(dc, &outer, EDGE_RAISED, BF_RECT);
    RECT frame = BarFrame;
    DrawEdge(dc, &frame, EDGE_SUNKEN, BF_RECT);
  }

  // Each part is filled and lettered by one opaque text call clipped to that part, so the text
  // takes the colours of the part it lies over. w runs from 0 to the bar's width: together the
  // two parts are the whole bar.
  RECT done = {BarRect.left, BarRect.top, BarRect.left + w, BarRect.bottom};
  SetBkColor(dc, GetSysColor(COLOR_ACTIVECAPTION));
  SetTextColor(dc, GetSysColor(COLOR_WINDOW));
  ExtTextOutA(dc, tx, PercentTop, ETO_OPAQUE | ETO_CLIPPED, &done, percent, UINT(percentLength),
              nullptr);
  RECT rest = {BarRect.left + w, BarRect.top, BarRect.right, BarRect.bottom};
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(COLOR_ACTIVECAPTION));
  ExtTextOutA(dc, tx, PercentTop, ETO_OPAQUE | ETO_CLIPPED, &rest, percent, UINT(percentLength),
              nullptr);

  EndPaint(Window(), &paint);
  return 0;
}

LRESULT CALLBACK ProgressWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A paint for a window that is not the stored one (none stored yet, or already dropped) goes to
  // the default handling, which validates it; left invalid it would come back forever.
  if (message == WM_PAINT && window == Window()) return PaintProgress();
  // The window never closes on request.
  if (message == WM_CLOSE) return 0;
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

void SelectLanguage() {
  // Only a match writes LangIndex; every other language keeps English.
  uint8_t language = CaptionLanguageFor(GetSystemDefaultLangID());
  if (language != LanguageEnglish) LangIndex = language;
}

void CreateProgressWindow() {
  ModuleInstance = GetModuleHandleA(nullptr);

  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = ProgressWndProc;
  windowClass.hInstance = ModuleInstance;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = ClassName;
  RegisterClassExA(&windowClass);  // fails harmlessly when already registered

  // Centred, not kept on the screen: a screen narrower than the window puts it left of 0.
  int x = (GetSystemMetrics(SM_CXSCREEN) - WindowWidth) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - WindowHeight) / 2;
  WindowHandle = reinterpret_cast<uintptr_t>(
      CreateWindowExA(WS_EX_TOOLWINDOW, ClassName, nullptr, WS_POPUP | WS_VISIBLE, x, y,
                      WindowWidth, WindowHeight, nullptr, nullptr, ModuleInstance, nullptr));

  LargeFont = MakeFont(LargeFontHeight);
  SmallFont = MakeFont(SmallFontHeight);
}

void PumpMessages() {
  // No filter and no translation: every queued message of the thread, for every window. Never
  // waits; a WM_QUIT is dispatched like any other message and ends nothing.
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

void RefreshProgress() {
  if (!WindowHandle) return;
  // Only the bar, without erasing, and painted now rather than through the queue.
  InvalidateRect(Window(), &BarRect, FALSE);
  PaintProgress();
}

void DestroyProgressWindow() {
  if (WindowHandle) DestroyWindow(Window());
  if (LargeFont) DeleteObject(reinterpret_cast<HFONT>(LargeFont));
  if (SmallFont) DeleteObject(reinterpret_cast<HFONT>(SmallFont));
}
