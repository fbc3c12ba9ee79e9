// The progress window made in this process by the head's own display calls, on the Wine
// session's screen: the class and fonts as registered, the bar at its edges, what a refresh
// repaints, the queue pump, the refused close, and the calls without a window.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>

#include "captions.h"
#include "progress.h"
#include "progress_screen.h"
#include "run_state.h"

namespace {

// Counts what reaches the window, then hands it on to the head's window procedure.
WNDPROC HeadProc;
int Erases, Paints, Customs;
LRESULT CALLBACK Counting(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) ++Erases;
  if (message == WM_PAINT) ++Paints;
  if (message == WM_APP + 1) ++Customs;
  return CallWindowProcA(HeadProc, window, message, wParam, lParam);
}

class ProgressInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    Erases = Paints = Customs = 0;
  }
  void TearDown() override {
    DestroyProgressWindow();
    ResetRunState();
    PumpMessages();
  }

  // The window as the run makes it, kept above other tests' windows, first paint done.
  HWND Create() {
    CreateProgressWindow();
    HWND window = reinterpret_cast<HWND>(WindowHandle);
    if (window) SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    PumpMessages();
    return window;
  }
  void Count(HWND window) {
    HeadProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Counting)));
  }
  static Image Shot(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    return SettledCapture(r);
  }
};

TEST_F(ProgressInProcess, ClassWindowAndFontsAsMade) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  CreateProgressWindow();  // a second registration fails and changes nothing
  HWND second = reinterpret_cast<HWND>(WindowHandle);
  ASSERT_NE(second, nullptr);
  DestroyWindow(second);
  WindowHandle = reinterpret_cast<uintptr_t>(window);

  WNDCLASSEXA c = {};
  c.cbSize = sizeof c;
  ASSERT_TRUE(GetClassInfoExA(GetModuleHandleA(nullptr), "mksfxwindowclass", &c));
  EXPECT_EQ(c.style, 0u);
  EXPECT_EQ(c.cbClsExtra, 0);
  EXPECT_EQ(c.cbWndExtra, 0);
  EXPECT_EQ(c.hIcon, nullptr);
  EXPECT_EQ(c.hIconSm, nullptr);
  EXPECT_EQ(c.hCursor, nullptr);
  EXPECT_EQ(c.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  EXPECT_EQ(c.lpszMenuName, nullptr);

  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & ~WS_CLIPSIBLINGS, LONG(WS_POPUP | WS_VISIBLE));
  EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & ~WS_EX_TOPMOST, LONG(WS_EX_TOOLWINDOW));
  EXPECT_EQ(GetParent(window), nullptr);
  EXPECT_EQ(GetMenu(window), nullptr);
  char title[8] = "x";
  EXPECT_EQ(GetWindowTextA(window, title, sizeof title), 0);
  RECT r, client;
  GetWindowRect(window, &r);
  GetClientRect(window, &client);
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 320) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 96) / 2);
  EXPECT_EQ(r.right - r.left, 320);
  EXPECT_EQ(r.bottom - r.top, 96);
  EXPECT_EQ(client.right, 320) << "no border: the client area is the whole window";
  EXPECT_EQ(client.bottom, 96);

  struct FontCase {
    uintptr_t Font;
    LONG Height;
  } fonts[] = {{LargeFont, 16}, {SmallFont, 11}};
  for (const FontCase& f : fonts) {
    LOGFONTA font = {};
    ASSERT_EQ(GetObjectA(reinterpret_cast<HFONT>(f.Font), sizeof font, &font), int(sizeof font));
    EXPECT_EQ(font.lfHeight, f.Height);
    EXPECT_EQ(font.lfWidth, 0);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_FALSE(font.lfItalic || font.lfUnderline || font.lfStrikeOut);
    EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(font.lfOutPrecision | font.lfClipPrecision | font.lfQuality | font.lfPitchAndFamily,
              0);
    EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
  }
}

// The bar for shares at its edges and across the text; the test program has no string 65441,
// so the corner stays empty.
TEST_F(ProgressInProcess, BarAndCaptionsOnScreen) {
  struct BarCase {
    int32_t Done, Total;
    const char* Text;
    int W;
    uint8_t Language;
  } cases[] = {
      {0, 0, "0 %", 0, LanguageEnglish},       // before and during the pre-scan
      {0, 1000, "0 %", 0, LanguageCzech},      // nothing written yet
      {1, 2, "50 %", 144, LanguageGerman},     // the boundary runs through the text
      {999, 1000, "100 %", 287, LanguageFrench},  // one pixel short
      {1000, 1000, "100 %", 288, LanguageItalian},
      {5, -10, "0 %", 0, LanguageDutch},       // a total read as negative never divides
      {15, 10, "100 %", 288, LanguageRussian},  // never beyond the bar
  };
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  for (const BarCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Done) + " / " + std::to_string(c.Total));
    DoneSize = c.Done;
    TotalSize = c.Total;
    LangIndex = c.Language;
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
    PumpMessages();
    Image shot = Shot(window);
    ASSERT_FALSE(shot.Pixels.empty());
    EXPECT_EQ(Difference(shot, ExpectedBar(c.Text, c.W), RECT{16, 60, 304, 80}), "");
    Image upper = ExpectedUpperPart(
        std::string(TitleCaptions[c.Language].Bytes, size_t(TitleCaptions[c.Language].Length)),
        std::string(WaitCaptions[c.Language].Bytes, size_t(WaitCaptions[c.Language].Length)), "");
    EXPECT_EQ(Difference(shot, upper, RECT{2, 2, 318, 56}), "") << "captions and empty corner";
  }
}

// A refresh paints the bar at once, without a WM_PAINT and without erasing, and nothing else:
// marks drawn over the window outside the bar stay.
TEST_F(ProgressInProcess, RefreshRepaintsOnlyTheBar) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  Count(window);
  const COLORREF mark = RGB(255, 0, 255);
  HDC dc = GetDC(window);
  HBRUSH brush = CreateSolidBrush(mark);
  RECT all = {0, 0, 320, 96};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  ReleaseDC(window, dc);

  DoneSize = 1;
  TotalSize = 3;
  RefreshProgress();
  EXPECT_EQ(Paints, 0) << "painted through the queue";
  EXPECT_EQ(Erases, 0) << "the background was erased";
  EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE)) << "left something to paint";
  PumpMessages();  // lets the display catch up; there is nothing left to paint
  EXPECT_EQ(Paints, 0);

  Image shot = Shot(window);
  ASSERT_FALSE(shot.Pixels.empty());
  EXPECT_EQ(Difference(shot, ExpectedBar("33 %", 96), RECT{16, 60, 304, 80}), "");
  const RECT outside[] = {{0, 0, 320, 60}, {0, 80, 320, 96}, {0, 60, 16, 80}, {304, 60, 320, 80}};
  for (const RECT& r : outside) EXPECT_EQ(Mismatch(shot, r, mark), "") << "repainted outside the bar";
}

// Every paint draws all that lies in the region to be painted: marks drawn over the whole window
// are replaced inside the invalidated rectangle by the window as it should look, and stay outside
// it. A region inside the bar (what a refresh leaves) needs only the bar's own calls; anything
// beyond it, down to one pixel of the bar's frame or of the outer edge, and a repaint of the
// whole window (as after it was uncovered) get the whole layout.
TEST_F(ProgressInProcess, EveryPaintDrawsAllOfItsRegion) {
  const struct {
    const char* What;
    RECT Invalid;
  } cases[] = {
      {"the whole window", {0, 0, 320, 96}},
      {"the bar", {16, 60, 304, 80}},
      {"inside the bar", {100, 64, 140, 76}},
      {"the bar and a column of its frame", {15, 60, 304, 80}},
      {"the bar frame's bottom row", {14, 81, 306, 82}},
      {"the caption lines", {16, 12, 200, 48}},
      {"the top right corner", {250, 0, 320, 20}},
      {"the outer edge's last pixel", {319, 95, 320, 96}},
  };
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  DoneSize = 1;
  TotalSize = 3;
  LangIndex = LanguageGerman;
  const Image expected = ExpectedWindow(
      std::string(TitleCaptions[LanguageGerman].Bytes, size_t(TitleCaptions[LanguageGerman].Length)),
      std::string(WaitCaptions[LanguageGerman].Bytes, size_t(WaitCaptions[LanguageGerman].Length)), "",
      "33 %", 96);
  const COLORREF mark = RGB(255, 0, 255);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    HDC dc = GetDC(window);
    HBRUSH brush = CreateSolidBrush(mark);
    RECT all = {0, 0, 320, 96};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    ReleaseDC(window, dc);
    InvalidateRect(window, &c.Invalid, TRUE);
    PumpMessages();

    Image shot = Shot(window);
    ASSERT_FALSE(shot.Pixels.empty());
    const RECT& in = c.Invalid;
    EXPECT_EQ(Difference(shot, expected, in), "") << "inside the invalidated rectangle";
    const RECT outside[] = {{0, 0, 320, in.top}, {0, in.bottom, 320, 96}, {0, in.top, in.left, in.bottom},
                            {in.right, in.top, 320, in.bottom}};
    for (const RECT& r : outside) EXPECT_EQ(Mismatch(shot, r, mark), "") << "painted outside it";
  }
}

TEST_F(ProgressInProcess, CloseRequestsAreRefused) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
  PostMessageA(window, WM_CLOSE, 0, 0);
  PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  PumpMessages();
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(IsWindowVisible(window));
}

// Every queued message of the thread is dispatched, a WM_QUIT among them, and the pump returns
// as soon as the queue is empty (a pump that waited would hang here).
TEST_F(ProgressInProcess, PumpDrainsTheQueueWithoutWaiting) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  Count(window);
  PumpMessages();  // empty queue
  PostMessageA(window, WM_APP + 1, 0, 0);
  PostThreadMessageA(GetCurrentThreadId(), WM_APP + 2, 0, 0);
  PostMessageA(window, WM_APP + 1, 0, 0);
  PostQuitMessage(7);
  InvalidateRect(window, nullptr, TRUE);
  PumpMessages();
  EXPECT_EQ(Customs, 2);
  EXPECT_EQ(Paints, 1);
  MSG left;
  EXPECT_FALSE(PeekMessageA(&left, nullptr, 0, 0, PM_NOREMOVE)) << "message " << left.message;
  EXPECT_TRUE(IsWindowVisible(window)) << "a WM_QUIT ended something";
}

// Without a window (it could not be made) the calls do nothing: above all, a refresh does not
// invalidate with a null window, which would have every window of the system repainted.
TEST_F(ProgressInProcess, NoWindowNoInvalidation) {
  HWND other = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(other, nullptr);
  PumpMessages();
  ASSERT_FALSE(GetUpdateRect(other, nullptr, FALSE));
  DoneSize = 1;
  TotalSize = 2;
  RefreshProgress();
  EXPECT_FALSE(GetUpdateRect(other, nullptr, FALSE)) << "another window was invalidated";
  PumpMessages();
  DestroyProgressWindow();  // no handles: nothing to destroy
  EXPECT_TRUE(IsWindow(other));
  DestroyWindow(other);
}

}  // namespace
