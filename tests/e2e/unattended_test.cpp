// Runs on a window station that no one sees, as a deployment tool's run as SYSTEM or a service's
// has: a failure shows no message box there (it would wait for an answer that can never come)
// but ends at once with -1 and the clean-up; a sound package runs as anywhere else.
#include "e2e_fixture.h"

namespace {

// A new window station of this process with a desktop on it, kept for the process's life:
// "station\Default", or "" when it cannot be made. A new station is not visible.
std::string HiddenDesktop() {
  static std::string desktop;
  if (!desktop.empty()) return desktop;
  std::string station = "sfxhidden-" + std::to_string(GetCurrentProcessId());
  HWINSTA own = GetProcessWindowStation();
  HWINSTA hidden = CreateWindowStationA(station.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
  if (!hidden || !SetProcessWindowStation(hidden)) return "";
  HDESK made = CreateDesktopA("Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  SetProcessWindowStation(own);
  if (!made) return "";
  desktop = station + "\\Default";
  return desktop;
}

struct UnattendedRow {
  const char* Name;
  bool Sound;  // a sound package, or one cut before its terminator (193)
  uint32_t ExitCode;
};

const UnattendedRow Rows[] = {
    {"FailureEndsAtOnce", false, 0xFFFFFFFF},
    {"SoundPackageRuns", true, 3},
};

void PrintTo(const UnattendedRow& row, std::ostream* out) { *out << row.Name; }

class UnattendedTest : public E2eTest, public ::testing::WithParamInterface<UnattendedRow> {};

TEST_P(UnattendedTest, NoBoxOnAStationNoOneSees) {
  const UnattendedRow& row = GetParam();
  std::string desktop = HiddenDesktop();
  ASSERT_FALSE(desktop.empty()) << "no window station could be made: " << GetLastError();
  RawEntry text;
  text.Name = "a.txt";
  text.Data = "x";
  std::string archive = EncodeEntry(ProbeEntryNamed("run.exe")) + EncodeEntry(text);
  std::string package = WritePackage(row.Sound ? archive + Terminator() : archive);
  LaunchOptions options;
  options.Desktop = desktop;
  options.Environment = {{"SFXPROBE_EXIT", "3"}};
  // A box that waits for an answer keeps the run up until the launcher's time limit (30 s) ends
  // it (a run on a new station takes several seconds under Wine 10).
  LaunchResult result = Run(package, options);

  EXPECT_EQ(result.ExitCode, row.ExitCode) << DescribeResult(result);
  EXPECT_EQ(ReadReport().Found, row.Sound);
  EXPECT_EQ(ListTree(Tmp), std::vector<std::string>()) << DescribeResult(result);
}

INSTANTIATE_TEST_SUITE_P(Station, UnattendedTest, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<UnattendedRow>& info) { return info.param.Name; });

}  // namespace
