// WindowStationVisible against Wine's window stations: the test's own one is visible, a new one
// is not (as a service's or a run as SYSTEM's is not), so the head shows no message box there.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "display.h"

namespace {

TEST(WindowStation, TheTestsOwnIsVisible) { EXPECT_TRUE(WindowStationVisible()); }

// A new window station is not visible, as a service's or a run as SYSTEM's is not.
TEST(WindowStation, ANewOneIsNot) {
  HWINSTA own = GetProcessWindowStation();
  std::string name = "sfxwinsta-" + std::to_string(GetCurrentProcessId());
  HWINSTA hidden = CreateWindowStationA(name.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
  ASSERT_TRUE(hidden) << GetLastError();
  ASSERT_TRUE(SetProcessWindowStation(hidden));
  bool visible = WindowStationVisible();
  SetProcessWindowStation(own);
  CloseWindowStation(hidden);
  EXPECT_FALSE(visible);
  EXPECT_TRUE(WindowStationVisible());
}

}  // namespace
