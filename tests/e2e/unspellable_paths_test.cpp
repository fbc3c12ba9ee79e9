// A temporary folder and a package folder whose names the ANSI code page (1252 here) cannot
// spell: Cyrillic letters, and letters that it would replace with a best-fit look-alike (Ł as L,
// ź as z), which name other folders. The package runs from its short (8.3) paths, in the real
// temporary folder, and no other folder appears beside it.
#include <algorithm>

#include "e2e_fixture.h"

namespace {

bool WriteFileUtf8(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  bool ok = WriteFile(h, bytes.data(), DWORD(bytes.size()), &put, nullptr) && put == bytes.size();
  return CloseHandle(h) && ok;
}

// The system's short form of a UTF-8 path, in the ANSI code page; "" when it has none.
std::string ShortAnsiPath(const std::string& path) {
  wchar_t shortPath[MAX_PATH + 1];
  DWORD n = GetShortPathNameW(Utf8ToWide(path).c_str(), shortPath, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return "";
  char ansi[2 * MAX_PATH + 2];
  BOOL substituted = FALSE;
  if (!WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, shortPath, -1, ansi, sizeof ansi, "?", &substituted) ||
      substituted)
    return "";
  return ansi;
}

struct FolderRow {
  const char* Name;
  const char* Temp;     // below the case's folder, UTF-8
  const char* Package;  // the package's folder below the case's folder, UTF-8
};

const FolderRow Rows[] = {
    {"Cyrillic", "Темп папка", "Пакет папка"},
    {"BestFitLetters", "Temp-Łukasz", "Łódź Pobrane"},
    // Through the ANSI calls this one ran, from a new folder "Temp-Lukasz" that stayed behind.
    {"BestFitTemporaryFolderOnly", "Temp-Łukasz", "Downloads"},
};

void PrintTo(const FolderRow& row, std::ostream* out) { *out << row.Name; }

class UnspellablePathsTest : public E2eTest, public ::testing::WithParamInterface<FolderRow> {};

TEST_P(UnspellablePathsTest, RunsFromTheShortPaths) {
  if (GetACP() != 1252) GTEST_SKIP() << "needs the ANSI code page 1252 (an English locale), not " << GetACP();
  const FolderRow& row = GetParam();
  std::string temp = CaseDir + row.Temp, folder = CaseDir + row.Package + "\\";
  ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(temp).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(folder).c_str(), nullptr));
  std::string package = folder + "pkg.exe";
  ASSERT_TRUE(WriteFileUtf8(package, HeadBytes + EncodeEntry(ProbeEntryNamed("run.exe")) + Terminator()));
  std::string shortTemp = ShortAnsiPath(temp);
  ASSERT_FALSE(shortTemp.empty()) << "Wine gives no short form of " << temp;
  std::vector<std::string> before = ListTreeUtf8(CaseDir);

  LaunchOptions options;
  options.Utf8 = true;
  options.Temp = temp;
  options.Environment = {{"SFXPROBE_EXIT", "3"}};
  LaunchResult result = Run(package, options);

  EXPECT_EQ(result.ExitCode, 3u) << DescribeResult(result);
  EXPECT_TRUE(result.Boxes.empty()) << DescribeResult(result);
  ProbeReport report = ReadReport();
  ASSERT_TRUE(report.Found);
  char workspace[32];
  snprintf(workspace, sizeof workspace, "\\~sfx%08lX", result.ProcessId);
  EXPECT_EQ(report.WorkingDirectory, shortTemp + workspace);
  // Nothing beside the temporary folder (a best-fit "Temp-Lukasz"), nothing left in it; only
  // the probe's report is new.
  std::vector<std::string> after = ListTreeUtf8(CaseDir);
  after.erase(std::remove(after.begin(), after.end(), "report.txt"), after.end());
  EXPECT_EQ(after, before);
  EXPECT_EQ(ListTreeUtf8(temp), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Folders, UnspellablePathsTest, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<FolderRow>& info) { return info.param.Name; });

}  // namespace
