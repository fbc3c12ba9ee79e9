// The kinds of file that packages start, each as the flagged file: a program with a window, a
// console program, batch files, a program that leaves a child running in the workspace, and a
// Windows Installer package. Each one's exit code comes through whole, and the temporary folder
// is empty afterwards, although a console program's console host, or the child, still holds the
// workspace as its current directory for a moment after the flagged file has ended.
#include <functional>

#include "e2e_fixture.h"

namespace {

std::string ConsoleBytes() {
  static const std::string bytes = ReadFileBytes(WindowsPathOf(SFX_CONSOLE_FILE));
  return bytes;
}

class PayloadKindTest;

struct KindRow {
  const char* Name;
  const char* RunName;
  std::string (*Bytes)();
  // Verbatim after the package's quoted path; "@" stands for the case's folder (with its "\").
  const char* Arguments;
  uint32_t ExitCode;
  std::vector<std::string> Left;  // below TMP right after the run, the workspace written as "*"
  // What the case checks and tidies up after the run.
  void (*After)(PayloadKindTest& test, const std::string& workspace);
};

void PrintTo(const KindRow& row, std::ostream* out) { *out << row.Name; }

class PayloadKindTest : public E2eTest, public ::testing::WithParamInterface<KindRow> {
 public:
  using E2eTest::CaseDir;
};

std::string Text(const char* text) { return text; }

// The child lives until the case's folder holds "release" (or the launcher's job, closed after
// the run, ends it); the workspace stays until then, and the test removes it once the child has
// ended.
void ReleaseTheChild(PayloadKindTest& test, const std::string& workspace) {
  ASSERT_TRUE(WriteFileBytes(test.CaseDir + "release", "")) << test.CaseDir;
  bool removed = false;
  for (int i = 0; i < 600 && !(removed = RemoveDirectoryA(workspace.c_str())); ++i) Sleep(50);
  EXPECT_TRUE(removed) << workspace << " " << GetLastError();
}

const KindRow Rows[] = {
    {"WindowedProgram", "probe.exe", [] { return E2eTest::ProbeBytes; }, "", 0x8000000F, {}, nullptr},
    {"ConsoleProgram", "console.exe", ConsoleBytes, " -5", 0xFFFFFFFB, {}, nullptr},
    {"BatchFile", "go.bat", [] { return Text("@exit /b 7\r\n"); }, "", 7, {}, nullptr},
    // A forwarded argument comes to the script in its double quotes.
    {"CommandScript", "go.cmd", [] { return Text("@echo off\r\nexit /b %~1\r\n"); }, " 300", 300, {}, nullptr},
    // The child keeps the workspace as its current directory for 300 ms after the run file ended,
    // well within the clean-up's wait: it goes all the same.
    {"ChildLingersAMoment", "console.exe", ConsoleBytes, " 4 @kid.exe linger 300", 4, {}, nullptr},
    // The child holds the workspace until the test releases it, long after the head has given up
    // waiting: the head ends with the run file's code, the extracted files are gone, and the empty
    // workspace stays.
    {"ChildHoldsTheWorkspace", "console.exe", ConsoleBytes, " 5 @kid.exe hold @release", 5, {"*\\"},
     ReleaseTheChild},
};

TEST_P(PayloadKindTest, ExitCodeComesThroughAndNothingStays) {
  const KindRow& row = GetParam();
  RawEntry entry;
  entry.Name = row.RunName;
  entry.Data = row.Bytes();
  ASSERT_FALSE(entry.Data.empty());
  entry.RunFlag = 1;
  std::string package = WritePackage(EncodeEntry(entry) + Terminator());
  ASSERT_TRUE(WriteFileBytes(CaseDir + "kid.exe", ConsoleBytes()));
  LaunchOptions options;
  for (const char* c = row.Arguments; *c; ++c) options.Arguments += *c == '@' ? CaseDir : std::string(1, *c);
  options.Environment = {{"SFXPROBE_EXIT", "0x8000000F"}};
  LaunchResult result = Run(package, options);

  EXPECT_EQ(result.ExitCode, row.ExitCode) << DescribeResult(result);
  EXPECT_TRUE(result.Boxes.empty()) << DescribeResult(result);
  std::string workspace = WorkspaceOf(result.ProcessId);
  std::string name = workspace.substr(Tmp.size() + 1);
  std::vector<std::string> left;
  for (std::string path : ListTree(Tmp)) {
    if (path.compare(0, name.size(), name) == 0) path = "*" + path.substr(name.size());
    left.push_back(path);
  }
  EXPECT_EQ(left, row.Left);
  if (row.After) row.After(*this, workspace);
}

// The value that payload.wxs installs.
const char* const MsiKey = "Software\\sfxhead-tests\\payload";
bool MsiValueInstalled() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, MsiKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD value = 0, size = sizeof value;
  LONG read = RegQueryValueExA(key, "installed", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return read == ERROR_SUCCESS && value == 1;
}

// msiexec's uninstall of the package: its exit code.
uint32_t Uninstall(const std::string& msi) {
  std::string copy = MakeFreshFolder("sfxmsi");
  EXPECT_TRUE(WriteFileBytes(copy + "payload.msi", msi));
  char system[MAX_PATH];
  EXPECT_NE(GetSystemDirectoryA(system, MAX_PATH), 0u);
  LaunchOptions options;
  options.Program = std::string(system) + "\\msiexec.exe";
  options.Arguments = " /x \"" + copy + "payload.msi\" /qn";
  LaunchResult result = RunPackage(options);
  RemoveTree(copy);
  return result.ExitCode;
}

// A Windows Installer package, started through the shell's default verb (msiexec /i). Without the
// environment variable SFXMSI_INSTALL its launch condition fails: msiexec says so in a box of its
// own and ends with ERROR_INSTALL_FAILURE. With it the package installs, and the test takes it out
// again with msiexec's own uninstall. (Wine's verb for the type is "msiexec /i "%1"", without the
// "%*" that would pass the head's arguments on, so the package is told through the environment.)
// One case for both runs: two installations at once would stop each other.
TEST_F(E2eTest, InstallerPackageThroughTheDefaultVerb) {
  const std::string msi = ReadFileBytes(WindowsPathOf(SFX_MSI_FILE));
  ASSERT_FALSE(msi.empty());
  RawEntry entry;
  entry.Name = "setup.msi";
  entry.Data = msi;
  entry.RunFlag = 1;
  std::string package = WritePackage(EncodeEntry(entry) + Terminator());
  if (MsiValueInstalled()) {  // left by a run that failed half way
    Uninstall(msi);
    RegDeleteKeyA(HKEY_CURRENT_USER, MsiKey);
  }
  const struct {
    const char* Install;  // SFXMSI_INSTALL, "" for unset
    uint32_t ExitCode;
    const char* Box;  // msiexec's, "" for none
    bool Installed;
  } runs[] = {{"", 1603, "SFXMSI_INSTALL is not set", false}, {"1", 0, "", true}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.Install);
    LaunchOptions options;
    if (*run.Install) options.Environment = {{"SFXMSI_INSTALL", run.Install}};
    LaunchResult result = Run(package, options);
    EXPECT_EQ(result.ExitCode, run.ExitCode) << DescribeResult(result);
    std::vector<std::string> boxes;
    for (const MessageBoxSeen& box : result.Boxes) {
      boxes.push_back(box.Text);
      EXPECT_NE(box.ProcessId, result.ProcessId) << DescribeResult(result);
    }
    EXPECT_EQ(boxes, *run.Box ? std::vector<std::string>{run.Box} : std::vector<std::string>());
    EXPECT_EQ(ListTree(Tmp), std::vector<std::string>());
    EXPECT_EQ(MsiValueInstalled(), run.Installed);
  }

  EXPECT_EQ(Uninstall(msi), 0u);
  EXPECT_FALSE(MsiValueInstalled());
}

INSTANTIATE_TEST_SUITE_P(Rows, PayloadKindTest, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<KindRow>& info) { return info.param.Name; });

}  // namespace
