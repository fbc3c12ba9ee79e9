// The console head's display in this process, on a console of its own: the progress line and its
// erasure, the failure line, and Ctrl+C before and after the launch, delivered by
// GenerateConsoleCtrlEvent to every process of the console (this one alone here). Each case runs
// in a process of its own (the display's state lives for the process, as in the head).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "archive_bytes.h"
#include "display.h"
#include "launcher.h"
#include "run_state.h"

namespace {

const int32_t ControlCExit = int32_t(0xC000013A);

class ConsoleDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    screen_ = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen_, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_ERROR_HANDLE, screen_);
    SetConsoleCtrlHandler(nullptr, FALSE);  // Ctrl+C not ignored, whatever the parent said
  }

  // The cursor's row, trailing blanks dropped, and the cursor's column.
  std::string CursorRow(int* column = nullptr) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    EXPECT_TRUE(GetConsoleScreenBufferInfo(screen_, &info));
    char row[512];
    DWORD n = 0;
    COORD at = {0, info.dwCursorPosition.Y};
    ReadConsoleOutputCharacterA(screen_, row, DWORD(info.dwSize.X) < sizeof row ? info.dwSize.X : sizeof row, at, &n);
    while (n > 0 && (row[n - 1] == ' ' || row[n - 1] == 0)) --n;
    if (column) *column = info.dwCursorPosition.X;
    return std::string(row, n);
  }

  static uint32_t Pump() { return DisplayProgress.Pump(DisplayProgress.Context); }

  // Ctrl+C to the console; true once the display's pump has seen it (it comes on a thread of
  // its own), false after two seconds.
  static bool CtrlCSeen() {
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return false;
    for (int i = 0; i < 200; ++i, Sleep(10))
      if (Pump()) return true;
    return false;
  }

  HANDLE screen_ = nullptr;
};

TEST_F(ConsoleDisplayTest, ProgressLineIsRewrittenAndErased) {
  OpenDisplay();
  int column = 0;
  EXPECT_EQ(CursorRow(&column), "Please wait... 0 %");
  TotalSize = 8;
  DoneSize = 3;
  DisplayProgress.Refresh(DisplayProgress.Context);
  EXPECT_EQ(CursorRow(), "Please wait... 38 %");
  DoneSize = 8;
  DisplayProgress.Refresh(DisplayProgress.Context);
  EXPECT_EQ(CursorRow(), "Please wait... 100 %");
  EXPECT_EQ(Pump(), 0u);
  CloseDisplay();
  EXPECT_EQ(CursorRow(&column), "");
  EXPECT_EQ(column, 0);
}

// Standard error redirected: no progress, and a failure is one line.
TEST_F(ConsoleDisplayTest, FailureIsOneLineOnRedirectedStandardError) {
  std::string dir = MakeFreshFolder("sfxcondisp");
  ASSERT_FALSE(dir.empty());
  std::string path = dir + "err.txt";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_ERROR_HANDLE, file);
  OpenDisplay();
  TotalSize = 2;
  DoneSize = 1;
  DisplayProgress.Refresh(DisplayProgress.Context);
  EXPECT_EQ(ReportFailure("C:\\   (1.00 kB<2.00 MB)\r\n\r\nThere is not enough space on the disk"), -1);
  CloseHandle(file);
  EXPECT_EQ(ReadFileBytes(path), "C:\\   (1.00 kB<2.00 MB): There is not enough space on the disk\r\n");
  EXPECT_EQ(CursorRow(), "");
  RemoveTree(dir);
}

// On the console the failure line replaces the progress line.
TEST_F(ConsoleDisplayTest, FailureReplacesTheProgressLine) {
  OpenDisplay();
  EXPECT_EQ(ReportFailure("Bad EXE format for Z:\\pkg.exe"), -1);
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen_, &info));
  char row[64] = {};
  DWORD n = 0;
  ReadConsoleOutputCharacterA(screen_, row, 40, COORD{0, SHORT(info.dwCursorPosition.Y - 1)}, &n);
  EXPECT_EQ(std::string(row, 40), "Bad EXE format for Z:\\pkg.exe           ");
}

// Before the launch Ctrl+C stops the walk (the pump's code) and the run ends with
// STATUS_CONTROL_C_EXIT, printing nothing.
TEST_F(ConsoleDisplayTest, CtrlCBeforeTheLaunchStopsTheRun) {
  OpenDisplay();
  EXPECT_EQ(Pump(), 0u);
  ASSERT_TRUE(CtrlCSeen()) << "Ctrl+C did not reach the display";
  EXPECT_EQ(Pump(), uint32_t(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(ReportFailure("not shown"), ControlCExit);
  EXPECT_EQ(CursorRow(), "");
}

// From the launch on Ctrl+C is the run file's: the head survives it and goes on.
TEST_F(ConsoleDisplayTest, CtrlCAfterTheLaunchIsTheRunFiles) {
  OpenDisplay();
  CloseDisplay();
  EXPECT_FALSE(CtrlCSeen());
  EXPECT_EQ(Pump(), 0u);
}

}  // namespace
