// Every way a run can fail that Wine can produce, and hostile archives: one message box with the
// system's text for the code and the right subject, exit code -1, and nothing left behind.
#include <string.h>

#include "e2e_fixture.h"

namespace {

std::string Entry(const std::string& name, const std::string& data, uint8_t runFlag = 0) {
  RawEntry entry;
  entry.Name = name;
  entry.Data = data;
  entry.RunFlag = runFlag;
  return EncodeEntry(entry);
}
std::string Probe(const std::string& name = "run.exe") { return EncodeEntry(ProbeEntryNamed(name)); }

RawEntry Sized(const std::string& name, int32_t nameLength, int32_t dataSize) {
  RawEntry entry;
  entry.Name = name;
  entry.Data = "data";
  entry.OverrideNameLength = nameLength != int32_t(name.size());
  entry.NameLength = nameLength;
  entry.OverrideDataSize = dataSize != 4;
  entry.DataSize = dataSize;
  return entry;
}

enum class Subject { Host, Output, RunFile, Workspace };

enum class Setup {
  None,
  TmpBelowFile,   // TMP names a folder below a plain file: no workspace can be made
  TmpTooLong,     // TMP longer than the 261 characters the temporary folder may take
  VictimOutside,  // CaseDir\victim.txt exists; archives aim at it
};

// Wine's English texts for the codes below, as the box shows them: its FormatMessageA text without
// the final full stop, the subject in place of "%1" or on a line of its own above the text. Wine 8
// and Wine 10 have the same texts for these; they differ in the code a failed ShellExecuteExA
// leaves (see the RunFile rows).
const char* const BadExeFormat = "Bad EXE format for @";          // 193
const char* const PathNotFound = "@\r\n\r\nPath not found";         // 3
const char* const EndOfFile = "@\r\n\r\nEnd of file";               // 38
const char* const NameTooLong = "@\r\n\r\nFile name is too long";   // 206
const char* const InvalidHandle = "@\r\n\r\nInvalid handle";        // 6

struct FailureRow {
  const char* Name;
  // Bytes behind the head; victim is the absolute path of CaseDir\victim.txt.
  std::string (*Archive)(const std::string& victim);
  Subject About;
  const char* Entry;  // the output or run file below the workspace, for those subjects
  const char* Box;    // the box's text, "@" standing for the subject
  std::vector<std::string> DuringBox;  // the workspace's content while the box is up
  Setup Prepare;
  const char* Wine10Box = nullptr;  // when set, the box that Wine 10 and later show instead
};

const std::string LongName = std::string(300, 'n') + ".txt";

const FailureRow Rows[] = {
    {"BareHead", [](const std::string&) { return std::string(); }, Subject::Host, "", BadExeFormat, {}, Setup::None},
    {"AllEntriesEmpty",
     [](const std::string&) { return Entry("run.exe", "", 1) + Entry("b.txt", "") + Terminator(); },
     Subject::Host, "", BadExeFormat, {}, Setup::None},
    {"NoTerminator", [](const std::string&) { return Probe() + Entry("a.txt", "x"); }, Subject::Host, "",
     BadExeFormat, {}, Setup::None},
    {"EntryDataPastTheEnd",
     [](const std::string&) { return Probe() + EncodeEntry(Sized("a.txt", 5, 1000)) + Terminator(); },
     Subject::Host, "", BadExeFormat, {}, Setup::None},
    {"ChecksumMismatchInSecondOfThree",
     [](const std::string&) {
       RawEntry bad;
       bad.Name = "two.txt";
       bad.Data = "second";
       bad.OverrideChecksum = true;
       bad.Checksum = 12345;
       return Entry("one.txt", "first") + EncodeEntry(bad) + Probe("three.exe") + Terminator();
     },
     Subject::Host, "", BadExeFormat, {"one.txt", "two.txt"}, Setup::None},
    {"NoFlaggedEntry",
     [](const std::string&) { return Entry("a.txt", "x") + Entry("sub\\b.txt", "y") + Terminator(); },
     Subject::Host, "", BadExeFormat, {"a.txt", "sub\\", "sub\\b.txt"}, Setup::None},
    // CreateFileA below a plain file: ERROR_PATH_NOT_FOUND, on Windows and under Wine alike.
    {"OutputFileCannotBeCreated",
     [](const std::string&) { return Entry("a", "file") + Entry("a\\b.txt", "x") + Probe() + Terminator(); },
     Subject::Output, "a\\b.txt", PathNotFound, {"a"}, Setup::None},
    // The same for the workspace, named without its trailing backslash; nothing is made.
    {"WorkspaceCannotBeMade", [](const std::string&) { return Probe() + Terminator(); }, Subject::Workspace,
     "", PathNotFound, {}, Setup::TmpBelowFile},
    // ShellExecuteExA leaves ERROR_BAD_EXE_FORMAT for an .exe that is no program.
    // Wine 10 quirk: a failed ShellExecuteExA leaves ERROR_INVALID_HANDLE (6) as the last error
    // whatever the cause (hInstApp still holds the shell's code, 11 here and 31 below); Wine 8
    // leaves the cause's code, as Windows does.
    {"RunFileIsNoProgram", [](const std::string&) { return Entry("bad.exe", "junk", 1) + Terminator(); },
     Subject::RunFile, "bad.exe", BadExeFormat, {"bad.exe"}, Setup::None, InvalidHandle},
    // Wine quirk: for a file type that nothing opens, Wine's ShellExecuteExA tries the file as
    // a program and leaves ERROR_BAD_EXE_FORMAT, where Windows leaves ERROR_NO_ASSOCIATION (1155).
    {"RunFileHasNoAssociation",
     [](const std::string&) { return Entry("data.qqq", "junk", 1) + Terminator(); }, Subject::RunFile,
     "data.qqq", BadExeFormat, {"data.qqq"}, Setup::None, InvalidHandle},

    // A header cut short: the read comes up short without a system code of its own.
    {"ShortHeaderRead", [](const std::string&) { return Probe() + Terminator().substr(0, 10); },
     Subject::Host, "", EndOfFile, {}, Setup::None},
    {"NegativeNameLength",
     [](const std::string&) { return Probe() + EncodeEntry(Sized("a.txt", -5, 4)) + Terminator(); },
     Subject::Host, "", BadExeFormat, {}, Setup::None},
    {"NegativeDataSize",
     [](const std::string&) { return Probe() + EncodeEntry(Sized("a.txt", 5, -100)) + Terminator(); },
     Subject::Host, "", BadExeFormat, {}, Setup::None},
    {"TotalPastInt32Max",
     [](const std::string&) {
       return Probe() + EncodeEntry(Sized("a.txt", 5, 0x7FFFFF00)) + EncodeEntry(Sized("b.txt", 5, 0x7FFFFF00)) +
              Terminator();
     },
     Subject::Host, "", BadExeFormat, {}, Setup::None},
    // Cut at its CR, the clean-up list would name the victim as a file of this run.
    {"CarriageReturnInName",
     [](const std::string& victim) { return Entry("x\r" + victim, "evil") + Probe() + Terminator(); },
     Subject::Host, "", BadExeFormat, {}, Setup::VictimOutside},
    {"DotDotComponent",
     [](const std::string&) { return Entry("..\\..\\victim.txt", "evil") + Probe() + Terminator(); },
     Subject::Host, "", BadExeFormat, {}, Setup::VictimOutside},
    {"LeadingBackslash",
     [](const std::string&) { return Entry("\\victim.txt", "evil") + Probe() + Terminator(); },
     Subject::Host, "", BadExeFormat, {}, Setup::None},
    {"OutputPathTooLong", [](const std::string&) { return Entry(LongName, "x") + Probe() + Terminator(); },
     Subject::Output, LongName.c_str(), NameTooLong, {}, Setup::None},
    {"TempPathTooLong", [](const std::string&) { return Probe() + Terminator(); }, Subject::Host, "", NameTooLong,
     {}, Setup::TmpTooLong},
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.Name; }

class FailureTest : public E2eTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(FailureTest, OneBoxExitMinusOneNothingLeft) {
  const FailureRow& row = GetParam();
  const std::string victim = CaseDir + "victim.txt";
  const std::string victimText = "must survive";
  LaunchOptions options;
  std::string temp = Tmp;
  if (row.Prepare == Setup::TmpBelowFile) {
    ASSERT_TRUE(WriteFileBytes(CaseDir + "plain", "a file"));
    temp = CaseDir + "plain\\tmp";
  } else if (row.Prepare == Setup::TmpTooLong) {
    while (temp.size() <= 270) temp += "\\" + std::string(50, 'd');
  } else if (row.Prepare == Setup::VictimOutside) {
    ASSERT_TRUE(WriteFileBytes(victim, victimText));
  }
  options.Temp = temp;
  std::string package = WritePackage(row.Archive(victim));

  std::vector<std::string> duringBox, openDuringBox;
  options.OnMessageBox = [&](HWND, DWORD pid) {
    duringBox = ListTree(WorkspaceOf(pid, temp));
    openDuringBox = FilesStillOpen(WorkspaceOf(pid, temp));
  };
  LaunchResult result = Run(package, options);

  std::string workspace = WorkspaceOf(result.ProcessId, temp);
  std::string subject = row.About == Subject::Host        ? package
                        : row.About == Subject::Workspace ? workspace
                                                          : workspace + "\\" + row.Entry;
  EXPECT_EQ(result.ExitCode, 0xFFFFFFFFu);
  ASSERT_EQ(result.Boxes.size(), 1u) << DescribeResult(result);
  std::string box = row.Wine10Box && WineMajorVersion() >= 10 ? row.Wine10Box : row.Box;
  EXPECT_EQ(result.Boxes[0].Text, box.replace(box.find('@'), 1, subject));
  EXPECT_EQ(result.Boxes[0].Caption, "Error");  // the system's default caption (English)
  EXPECT_EQ(result.Boxes[0].ProcessId, result.ProcessId);
  EXPECT_EQ(duringBox, row.DuringBox);
  EXPECT_EQ(openDuringBox, std::vector<std::string>()) << "the head still holds them open";

  EXPECT_EQ(GetFileAttributesA(workspace.c_str()), INVALID_FILE_ATTRIBUTES) << workspace;
  EXPECT_EQ(ListTree(Tmp), std::vector<std::string>());
  EXPECT_FALSE(ReadReport().Found) << "the probe ran";
  if (row.Prepare == Setup::VictimOutside) {
    EXPECT_EQ(ReadFileBytes(victim), victimText);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FailureTest, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<FailureRow>& info) { return info.param.Name; });

}  // namespace
