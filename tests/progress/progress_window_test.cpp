// The progress window on screen: real packages run by the real head under Wine and Xvfb.
//
// The main case stops a run at a bad checksum, so that the window stays up behind the failure
// message box with the bar at a known share, and reads the window there: its class, styles,
// place, the screen's pixels of its layout, and its answer to WM_CLOSE. The captions are checked
// in whatever language the Wine session's system has; a second ctest runs the same case in a
// German session (see run-in-language.sh).
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_bytes.h"
#include "launcher.h"
#include "pack.h"
#include "progress_screen.h"

namespace {

const int WindowWidth = 320;
const int WindowHeight = 96;
const int MiB = 1 << 20;

std::string WindowsPathOf(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

uint32_t U32At(const std::string& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// The head cut where its sections' raw data ends, which is where an archive is appended.
std::string HeadBytes() {
  std::string pe = ReadFileBytes(WindowsPathOf(SFX_HEAD_FILE));
  size_t header = U32At(pe, 60);
  size_t sections = U32At(pe, header + 6) & 0xFFFF;
  size_t table = header + 24 + (U32At(pe, header + 20) & 0xFFFF);
  size_t end = 0;
  for (size_t i = 0; i < sections; ++i) {
    uint32_t size = U32At(pe, table + 40 * i + 16), pointer = U32At(pe, table + 40 * i + 20);
    if (size) end = std::max<size_t>(end, size_t(pointer) + size);
  }
  return end && end <= pe.size() ? pe.substr(0, end) : std::string();
}

std::string Pattern(int size, char seed) {
  std::string data(size_t(size), 0);
  for (int i = 0; i < size; ++i) data[size_t(i)] = char(seed + i * 7 + (i >> 9));
  return data;
}

// A folder of this process below the temporary folder, removed at the end of the program.
class ProgressWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Root = MakeFreshFolder("sfxprogress");
    ASSERT_FALSE(Root.empty());
    Head = HeadBytes();
    ASSERT_FALSE(Head.empty()) << "no head at " << SFX_HEAD_FILE;
  }
  static void TearDownTestSuite() { RemoveTree(Root); }

  std::string WritePackage(const std::string& name, const std::string& archive) {
    std::string path = Root + name;
    EXPECT_TRUE(WriteFileBytes(path, Head + archive)) << path;
    return path;
  }

  static std::string Root;
  static std::string Head;
};

std::string ProgressWindow::Root;
std::string ProgressWindow::Head;

struct WindowSearch {
  DWORD ProcessId;
  HWND Found;
};

BOOL CALLBACK LookForWindow(HWND window, LPARAM data) {
  WindowSearch* search = reinterpret_cast<WindowSearch*>(data);
  char name[32];
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == search->ProcessId && GetClassNameA(window, name, sizeof name) &&
      !strcmp(name, "mksfxwindowclass"))
    search->Found = window;
  return TRUE;
}

// The progress window of that process (other tests' packages may show theirs at the same time).
HWND FindProgressWindow(DWORD processId) {
  HWND window = FindWindowA("mksfxwindowclass", nullptr);
  DWORD pid = 0;
  if (window) GetWindowThreadProcessId(window, &pid);
  if (window && pid == processId) return window;
  WindowSearch search{processId, nullptr};
  EnumWindows(LookForWindow, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// Place of a top-level window in the z-order, 0 at the top; -1 when it is not there.
int ZOrderOf(HWND target) {
  int place = 0;
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT), ++place)
    if (w == target) return place;
  return -1;
}

// What the callback saw while the failure box was up.
struct SeenWindow {
  bool Found = false;
  RECT Rect = {};
  bool Visible = false;
  LONG Style = 0, ExStyle = 0;
  HWND Owner = nullptr;
  int BoxPlace = -1, WindowPlace = -1;
  bool CloseAnswered = false;
  LRESULT CloseResult = 1;
  bool UpAfterClose = false;
  bool Settled = false;  // two captures in a row alike, with the bar painted
  Image Shot;
};

void LookAtWindow(HWND box, DWORD processId, SeenWindow* seen) {
  HWND window = FindProgressWindow(processId);
  if (!window) return;
  seen->Found = true;
  GetWindowRect(window, &seen->Rect);
  seen->Visible = IsWindowVisible(window) != FALSE;
  seen->Style = GetWindowLongA(window, GWL_STYLE);
  seen->ExStyle = GetWindowLongA(window, GWL_EXSTYLE);
  seen->Owner = GetWindow(window, GW_OWNER);
  seen->BoxPlace = ZOrderOf(box);
  seen->WindowPlace = ZOrderOf(window);

  DWORD_PTR result = 1;
  seen->CloseAnswered = SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000,
                                            &result) != 0;
  seen->CloseResult = LRESULT(result);
  Sleep(100);
  seen->UpAfterClose = IsWindow(window) && IsWindowVisible(window);

  // The box covers the middle of the screen: move it aside, keep other tests' windows off this
  // one, have the whole window painted again (by the head's thread, inside the box's loop) and
  // read it once two captures in a row agree.
  SetWindowPos(box, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
  COLORREF doneColour = GetSysColor(COLOR_ACTIVECAPTION);
  Image previous;
  for (int attempt = 0; attempt < 50 && !seen->Settled; ++attempt) {
    Sleep(100);
    seen->Shot = CaptureScreen(seen->Rect);
    seen->Settled = !seen->Shot.Pixels.empty() && seen->Shot == previous &&
                    seen->Shot.Width == WindowWidth && seen->Shot.At(17, 79) == doneColour;
    previous = seen->Shot;
  }
}

// The two caption lines that a system of this default language must show, in its code page.
struct ExpectedCaptions {
  std::string Title;
  std::string Wait;
};

ExpectedCaptions CaptionsFor(LANGID language) {
  switch (language & 0xFF) {
    case 0x07: return {"Initialisierung", "Bitte warten..."};
    case 0x19:
      return {"\xCD\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE0",
              "\xCF\xEE\xE4\xEE\xE6\xE4\xE8\xF2\xE5 \xEF\xEE\xE6\xE0\xEB\xF3\xE9\xF1\xF2\xE0..."};
    default: return {"Initialization", "Please wait..."};
  }
}

// The text of the head's string resource 65441, as its own module would load it.
std::string CornerCaptionOfHead() {
  HMODULE head = LoadLibraryExA(WindowsPathOf(SFX_HEAD_FILE).c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE);
  if (!head) return std::string();
  char text[4096];
  int n = LoadStringA(head, 65441, text, sizeof text);
  FreeLibrary(head);
  return std::string(text, n > 0 ? size_t(n) : 0);
}

std::string ArtifactPath(LANGID language) {
  std::string dir = WindowsPathOf(SFX_ARTIFACT_DIR);
  CreateDirectoryA(dir.c_str(), nullptr);
  char name[48];
  if ((language & 0xFF) == 0x09)
    snprintf(name, sizeof name, "\\progress-window.png");
  else
    snprintf(name, sizeof name, "\\progress-window-%04X.png", language);
  return dir + name;
}

// Three entries of 1 MiB (two chunks each); the second one's checksum is wrong, so the run stops
// with two thirds of the data written, the window up and the failure box over it.
TEST_F(ProgressWindow, StaysUpBehindTheFailureBox) {
  LANGID language = GetSystemDefaultLangID();
  if (const char* expected = getenv("SFXTEST_EXPECT_LANGID")) {
    ASSERT_EQ(language, LANGID(strtoul(expected, nullptr, 16)))
        << "the Wine session does not have the system language it was started for";
  }

  RawEntry first{"first.bin", Pattern(MiB, 1)};
  RawEntry second{"second.bin", Pattern(MiB, 2)};
  second.OverrideChecksum = true;
  second.Checksum = ByteSum(second.Name.data(), second.Name.size()) +
                    ByteSum(second.Data.data(), second.Data.size()) + 1;
  RawEntry third{"third.bin", Pattern(MiB, 3)};
  third.RunFlag = 1;
  std::string package = WritePackage(
      "progress-bad-checksum.exe",
      EncodeEntry(first) + EncodeEntry(second) + EncodeEntry(third) + Terminator());

  SeenWindow seen;
  LaunchOptions options;
  options.Program = package;
  options.Temp = Root + "tmp";
  CreateDirectoryA(options.Temp.c_str(), nullptr);
  options.TimeoutMs = 60000;
  options.OnMessageBox = [&seen](HWND box, DWORD pid) {
    if (!seen.Found) LookAtWindow(box, pid, &seen);
  };
  LaunchResult result = RunPackage(options);
  ASSERT_EQ(result.StartError, 0u);
  ASSERT_FALSE(result.TimedOut) << DescribeResult(result);
  EXPECT_EQ(result.ExitCode, 0xFFFFFFFFu) << DescribeResult(result);
  EXPECT_EQ(result.Boxes.size(), 1u) << DescribeResult(result);
  ASSERT_TRUE(seen.Found) << "no progress window of the package while the box was up";
  EXPECT_EQ(FindProgressWindow(result.ProcessId), nullptr) << "the window outlives the process";

  // Window values (Wine does not hand out another process's class record; the class is checked
  // where it is made, in ProgressInProcess).
  EXPECT_TRUE(seen.Visible);
  EXPECT_EQ(seen.Style & ~WS_CLIPSIBLINGS, LONG(WS_POPUP | WS_VISIBLE));
  EXPECT_EQ(seen.ExStyle & ~WS_EX_TOPMOST, LONG(WS_EX_TOOLWINDOW)) << "not topmost before the test";
  EXPECT_EQ(seen.Owner, nullptr);

  // Centred, 320 x 96, under the failure box.
  int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(seen.Rect.left, (screenWidth - WindowWidth) / 2);
  EXPECT_EQ(seen.Rect.top, (screenHeight - WindowHeight) / 2);
  EXPECT_EQ(seen.Rect.right - seen.Rect.left, WindowWidth);
  EXPECT_EQ(seen.Rect.bottom - seen.Rect.top, WindowHeight);
  EXPECT_GE(seen.BoxPlace, 0);
  EXPECT_GT(seen.WindowPlace, seen.BoxPlace) << "the failure box is not over the window";

  // WM_CLOSE is answered with 0 and changes nothing.
  EXPECT_TRUE(seen.CloseAnswered);
  EXPECT_EQ(seen.CloseResult, 0);
  EXPECT_TRUE(seen.UpAfterClose) << "the window closed on request";

  ASSERT_TRUE(seen.Settled) << "the window's pixels could not be read steadily";
  const Image& shot = seen.Shot;
  EXPECT_TRUE(WritePng(ArtifactPath(language), shot));

  // The raised outer edge and the sunken bar frame (sides only; the corners are shared).
  const COLORREF light = GetSysColor(COLOR_3DLIGHT), highlight = GetSysColor(COLOR_BTNHIGHLIGHT),
                 shadow = GetSysColor(COLOR_BTNSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW),
                 face = GetSysColor(COLOR_BTNFACE);
  struct Line {
    RECT Where;
    COLORREF Colour;
    const char* What;
  };
  const Line lines[] = {
      {{4, 0, 316, 1}, light, "outer edge, top"},
      {{0, 4, 1, 92}, light, "outer edge, left"},
      {{4, 1, 316, 2}, highlight, "outer edge, top inside"},
      {{1, 4, 2, 92}, highlight, "outer edge, left inside"},
      {{4, 94, 316, 95}, shadow, "outer edge, bottom inside"},
      {{318, 4, 319, 92}, shadow, "outer edge, right inside"},
      {{4, 95, 316, 96}, dark, "outer edge, bottom"},
      {{319, 4, 320, 92}, dark, "outer edge, right"},
      {{18, 58, 302, 59}, shadow, "bar frame, top"},
      {{14, 62, 15, 78}, shadow, "bar frame, left"},
      {{18, 59, 302, 60}, dark, "bar frame, top inside"},
      {{15, 62, 16, 78}, dark, "bar frame, left inside"},
      {{18, 80, 302, 81}, light, "bar frame, bottom inside"},
      {{304, 62, 305, 78}, light, "bar frame, right inside"},
      {{18, 81, 302, 82}, highlight, "bar frame, bottom"},
      {{305, 62, 306, 78}, highlight, "bar frame, right"},
      {{2, 56, 318, 58}, face, "background above the bar"},
      {{2, 82, 318, 94}, face, "background below the bar"},
      {{2, 58, 14, 82}, face, "background left of the bar"},
      {{306, 58, 318, 82}, face, "background right of the bar"},
      // Two thirds written: w = 192. The text lies inside the done part, so the rows above and
      // below it, and the whole rest, show the parts' fill colours alone.
      {{16, 60, 208, 62}, GetSysColor(COLOR_ACTIVECAPTION), "done part, above the text"},
      {{16, 78, 208, 80}, GetSysColor(COLOR_ACTIVECAPTION), "done part, below the text"},
      {{208, 60, 304, 80}, GetSysColor(COLOR_WINDOW), "rest of the bar"},
  };
  for (const Line& line : lines) EXPECT_EQ(Mismatch(shot, line.Where, line.Colour), "") << line.What;

  // "67 %" centred in the bar, in the done part's colours.
  EXPECT_EQ(Difference(shot, ExpectedBar("67 %", 192), RECT{16, 60, 304, 80}), "") << "the bar";
  EXPECT_NE(Mismatch(shot, RECT{16, 62, 208, 78}, GetSysColor(COLOR_ACTIVECAPTION)), "")
      << "no percentage text in the bar";

  // The upper part: the corner caption and both caption lines in the system's language.
  std::string corner = CornerCaptionOfHead();
  EXPECT_FALSE(corner.empty()) << "the head has no string 65441";
  ExpectedCaptions captions = CaptionsFor(language);
  Image upper = ExpectedUpperPart(captions.Title, captions.Wait, corner);
  EXPECT_EQ(Difference(shot, upper, RECT{2, 2, 318, 56}), "") << "captions, language "
                                                               << std::hex << language;
  EXPECT_NE(Mismatch(shot, RECT{16, 12, 200, 52}, face), "") << "no caption text";
  EXPECT_NE(Mismatch(shot, RECT{200, 2, 312, 16}, face), "") << "no corner caption";
  if ((language & 0xFF) != 0x09) {
    ExpectedCaptions english = CaptionsFor(0x0409);
    Image englishUpper = ExpectedUpperPart(english.Title, english.Wait, corner);
    EXPECT_NE(Difference(shot, englishUpper, RECT{2, 2, 318, 56}), "") << "English captions shown";
  }
}

// The corner caption a package is given by the builder (--caption), and none with an empty one:
// the window of the head rebuilt with that string 65441, stopped behind the failure box as above.
TEST_F(ProgressWindow, ShowsTheCornerCaptionItWasGiven) {
  LANGID language = GetSystemDefaultLangID();
  ExpectedCaptions captions = CaptionsFor(language);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (const char* caption : {"Contoso Setup 2.1", ""}) {
    SCOPED_TRACE(std::string("caption \"") + caption + "\"");
    IdentityOptions options;
    options.SetCaption = true;
    options.Caption.assign(caption, caption + strlen(caption));
    std::string head = Head, error;
    uint32_t checksumAt = 0;
    ASSERT_TRUE(BuildHeadImage(&head, options, &checksumAt, &error)) << error;

    RawEntry first{"first.bin", Pattern(MiB, 1)};
    RawEntry second{"second.bin", Pattern(MiB, 2)};
    second.OverrideChecksum = true;
    second.Checksum = ByteSum(second.Name.data(), second.Name.size()) +
                      ByteSum(second.Data.data(), second.Data.size()) + 1;
    RawEntry third{"third.bin", Pattern(MiB, 3)};
    third.RunFlag = 1;
    std::string package = Root + "progress-caption.exe";
    ASSERT_TRUE(WriteFileBytes(package, head + EncodeEntry(first) + EncodeEntry(second) +
                                            EncodeEntry(third) + Terminator()));

    SeenWindow seen;
    LaunchOptions launch;
    launch.Program = package;
    launch.Temp = Root + "tmp";
    CreateDirectoryA(launch.Temp.c_str(), nullptr);
    launch.TimeoutMs = 60000;
    launch.OnMessageBox = [&seen](HWND box, DWORD pid) {
      if (!seen.Found) LookAtWindow(box, pid, &seen);
    };
    LaunchResult result = RunPackage(launch);
    ASSERT_FALSE(result.TimedOut) << DescribeResult(result);
    EXPECT_EQ(result.ExitCode, 0xFFFFFFFFu) << DescribeResult(result);
    ASSERT_TRUE(seen.Found && seen.Settled) << "no steady progress window";
    if (*caption) {
      EXPECT_TRUE(WritePng(WindowsPathOf(SFX_ARTIFACT_DIR) + "\\progress-caption.png", seen.Shot));
    }

    Image upper = ExpectedUpperPart(captions.Title, captions.Wait, caption);
    EXPECT_EQ(Difference(seen.Shot, upper, RECT{2, 2, 318, 56}), "") << "the upper part";
    if (*caption) {
      EXPECT_NE(Mismatch(seen.Shot, RECT{200, 2, 312, 16}, face), "") << "no corner caption";
    } else {
      EXPECT_EQ(Mismatch(seen.Shot, RECT{2, 2, 318, 12}, face), "") << "something in the corner";
    }
  }
}

// A run that reaches its flagged file: the flagged file (window_check.exe) looks for a progress
// window of the process that started it and ends with 3 when there is one.
TEST_F(ProgressWindow, IsGoneBeforeTheFlaggedFileStarts) {
  std::string check = ReadFileBytes(WindowsPathOf(SFX_WINDOW_CHECK_FILE));
  ASSERT_FALSE(check.empty());
  RawEntry data{"data.bin", Pattern(3 * MiB / 2, 5)};
  RawEntry flagged{"check.exe", check};
  flagged.RunFlag = 1;
  std::string package = WritePackage("progress-gone.exe",
                                     EncodeEntry(data) + EncodeEntry(flagged) + Terminator());
  LaunchOptions options;
  options.Program = package;
  options.Temp = Root + "tmp";
  CreateDirectoryA(options.Temp.c_str(), nullptr);
  LaunchResult result = RunPackage(options);
  ASSERT_EQ(result.StartError, 0u);
  ASSERT_FALSE(result.TimedOut) << DescribeResult(result);
  EXPECT_TRUE(result.Boxes.empty()) << DescribeResult(result);
  EXPECT_NE(result.ExitCode, 4u) << "the flagged file did not find its package as its parent";
  EXPECT_EQ(result.ExitCode, 0u) << "the progress window was still there (3) at the launch";
}

}  // namespace
