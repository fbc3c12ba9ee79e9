// Normal runs: the probe is started in the workspace with the forwarded arguments, finds every
// file with its stored date and attributes, and its exit code becomes the head's; afterwards the
// temporary folder is empty again.
#include "e2e_fixture.h"

namespace {

struct StoredFile {
  const char* Name;
  size_t Size;
  uint32_t DosDateTime;
  uint32_t Attributes;
};

const StoredFile Files[] = {
    {"readme.txt", 7, 0x50216000, 0x21},              // 2020-01-01 12:00:00, read-only
    {"data\\img\\pixels.bin", 70000, 0x3ECF4425, 0x22},  // 2011-06-15 08:33:10, hidden
    {"data\\empty.dat", 0, 0x2C210000, 0x25},         // 2002-01-01 00:00:00, system, read-only
};
const char* const RunName = "bin\\payload_probe.exe";
const uint32_t RunDate = 0x585DBF7D;  // 2024-02-29 23:59:58

std::string Archive() {
  std::string archive;
  for (const StoredFile& file : Files) {
    RawEntry entry;
    entry.Name = file.Name;
    for (size_t i = 0; i < file.Size; ++i) entry.Data += char(i * 7 + i / 251);
    entry.DosDateTime = file.DosDateTime;
    entry.Attributes = file.Attributes;
    archive += EncodeEntry(entry);
  }
  RawEntry probe = ProbeEntryNamed(RunName);
  probe.DosDateTime = RunDate;
  return archive + EncodeEntry(probe) + Terminator();
}

uint64_t UtcOf(uint32_t dosDateTime) {
  FILETIME local, utc;
  EXPECT_TRUE(DosDateTimeToFileTime(WORD(dosDateTime >> 16), WORD(dosDateTime), &local));
  EXPECT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  return uint64_t(utc.dwHighDateTime) << 32 | utc.dwLowDateTime;
}

struct RunRow {
  const char* Name;
  const char* Arguments;  // verbatim after the package's quoted path
  const char* Forwarded;  // the tail of the probe's command line
  const char* ProbeExit;
  uint32_t ExitCode;
  const char* ProbeAction;  // payload_probe's SFXPROBE_ACTION
  std::vector<std::string> Left;  // below TMP afterwards, the workspace written as "*"
};

const RunRow Rows[] = {
    {"NoArguments", "", "", "0", 0, "", {}},
    {"TwoArguments", " a \"b c\"", " \"a\" \"b c\"", "3", 3, "", {}},
    {"QuotedRunsAndEmptyQuotes", " ab\"c d\"e \"\" \\\"x\\\"\t\"open", " \"abc de\" \"\\x\\\\\" \"open\"",
     "0xC0000005", 0xC0000005, "", {}},
    {"TextRightAfterProgramName", "a b", " \"b\"", "-1", 0xFFFFFFFF, "", {}},
    // A listed file that the payload deleted itself: the clean-up goes on past it.
    {"PayloadDeletesAFile", "", "", "0", 0, "delete:data\\img\\pixels.bin", {}},
    // A file this run did not extract stays, and the folders holding it.
    {"PayloadLeavesAFile", "", "", "5", 5, "create:data\\mine.txt", {"*\\", "*\\data\\", "*\\data\\mine.txt"}},
};

void PrintTo(const RunRow& row, std::ostream* out) { *out << row.Name; }

class RunTest : public E2eTest, public ::testing::WithParamInterface<RunRow> {};

TEST_P(RunTest, ProbeSeesWorkspaceAndExitCodePassesThrough) {
  const RunRow& row = GetParam();
  std::string package = WritePackage(Archive());
  LaunchOptions options;
  options.Arguments = row.Arguments;
  options.Environment = {{"SFXPROBE_EXIT", row.ProbeExit}, {"SFXPROBE_ACTION", row.ProbeAction}};
  LaunchResult result = Run(package, options);

  EXPECT_EQ(result.ExitCode, row.ExitCode) << DescribeResult(result);
  EXPECT_TRUE(result.Boxes.empty()) << DescribeResult(result);
  std::string workspace = WorkspaceOf(result.ProcessId);
  ProbeReport report = ReadReport();
  ASSERT_TRUE(report.Found);
  EXPECT_EQ(report.WorkingDirectory, workspace);
  // ShellExecuteExA makes the command line: the file in quotes, then, unless they are empty, a
  // blank and the head's parameters (which begin with a blank of their own).
  std::string forwarded = row.Forwarded;
  EXPECT_EQ(report.CommandLine,
            "\"" + workspace + "\\" + RunName + "\"" + (forwarded.empty() ? "" : " " + forwarded));

  std::vector<std::string> seen;
  for (const ProbeEntry& entry : report.Entries) seen.push_back(entry.Path);
  EXPECT_EQ(seen, (std::vector<std::string>{"bin", "bin\\payload_probe.exe", "data", "data\\empty.dat",
                                            "data\\img", "data\\img\\pixels.bin", "readme.txt"}));
  for (const StoredFile& file : Files) {
    const ProbeEntry* entry = report.Find(file.Name);
    ASSERT_TRUE(entry) << file.Name;
    EXPECT_EQ(entry->Size, file.Size) << file.Name;
    EXPECT_EQ(entry->DosDateTime, file.DosDateTime) << file.Name;
    EXPECT_EQ(entry->UtcFileTime, UtcOf(file.DosDateTime)) << file.Name;
    EXPECT_EQ(entry->Attributes, file.Attributes) << file.Name;
  }
  if (const ProbeEntry* probe = report.Find(RunName)) {
    EXPECT_EQ(probe->Size, ProbeBytes.size());
    EXPECT_EQ(probe->DosDateTime, RunDate);
    EXPECT_EQ(probe->Attributes, 0x20u);
  }
  for (const char* dir : {"bin", "data", "data\\img"})
    if (const ProbeEntry* entry = report.Find(dir)) {
      EXPECT_TRUE(entry->Attributes & FILE_ATTRIBUTE_DIRECTORY) << dir;
    }

  std::vector<std::string> left;
  std::string name = workspace.substr(Tmp.size() + 1);
  for (std::string path : ListTree(Tmp)) {
    if (path.compare(0, name.size(), name) == 0) path = "*" + path.substr(name.size());
    left.push_back(path);
  }
  EXPECT_EQ(left, row.Left);
}

// A later entry of the same name replaces the earlier file and empties it first: a shorter second
// copy leaves no tail of the first. The path is listed twice; the clean-up still leaves nothing.
TEST_F(E2eTest, LaterEntryOfTheSameNameReplacesTheFile) {
  RawEntry first, second;
  first.Name = second.Name = "dup.txt";
  first.Data = std::string(1000, 'a');
  second.Data = "second";
  std::string package = WritePackage(EncodeEntry(first) + EncodeEntry(second) +
                                     EncodeEntry(ProbeEntryNamed(RunName)) + Terminator());
  LaunchOptions options;
  options.Environment = {{"SFXPROBE_EXIT", "0"}};
  LaunchResult result = Run(package, options);
  EXPECT_EQ(result.ExitCode, 0u) << DescribeResult(result);
  ProbeReport report = ReadReport();
  ASSERT_TRUE(report.Found);
  const ProbeEntry* entry = report.Find("dup.txt");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Size, second.Data.size());
  EXPECT_TRUE(ListTree(Tmp).empty());
}

// The started program reads the forwarded arguments by the C runtime's rule (its argv) or the
// shell's (CommandLineToArgvW), where backslashes before a quote escape it; both must give back
// exactly the arguments the head split, trailing backslashes included.
struct ArgumentRow {
  const char* Name;
  const char* Arguments;  // verbatim after the package's quoted path
  std::vector<std::string> Expected;
};

const ArgumentRow ArgumentRows[] = {
    {"TrailingBackslash", " C:\\dir\\", {"C:\\dir\\"}},
    {"QuotedPathWithTrailingBackslash", " \"C:\\Program Files\\App\\\"", {"C:\\Program Files\\App\\"}},
    {"TrailingBackslashThenAnother", " /D=C:\\x\\ last", {"/D=C:\\x\\", "last"}},
    {"InstallerStyle", " /D=C:\\Apps\\ /quiet", {"/D=C:\\Apps\\", "/quiet"}},
    {"TwoTrailingBackslashes", " a\\\\ b", {"a\\\\", "b"}},
    {"BackslashInsideAndQuotedBlank", " a\\b \"c d\"", {"a\\b", "c d"}},
    {"OnlyBackslashes", " \\ \\\\\\", {"\\", "\\\\\\"}},
    {"UncPrefix", " \\\\server\\share\\ x", {"\\\\server\\share\\", "x"}},
};

void PrintTo(const ArgumentRow& row, std::ostream* out) { *out << row.Name; }

class ArgumentTest : public E2eTest, public ::testing::WithParamInterface<ArgumentRow> {};

TEST_P(ArgumentTest, StartedProgramReadsTheArgumentsTheHeadSplit) {
  const ArgumentRow& row = GetParam();
  std::string package = WritePackage(EncodeEntry(ProbeEntryNamed("probe.exe")) + Terminator());
  LaunchOptions options;
  options.Arguments = row.Arguments;
  options.Environment = {{"SFXPROBE_EXIT", "0"}};
  LaunchResult result = Run(package, options);
  EXPECT_EQ(result.ExitCode, 0u) << DescribeResult(result);
  ProbeReport report = ReadReport();
  ASSERT_TRUE(report.Found);
  EXPECT_EQ(report.Argv, row.Expected) << report.CommandLine;
  EXPECT_EQ(report.ArgvW, row.Expected) << report.CommandLine;
  EXPECT_TRUE(ListTree(Tmp).empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ArgumentTest, ::testing::ValuesIn(ArgumentRows),
                         [](const ::testing::TestParamInfo<ArgumentRow>& info) { return info.param.Name; });

INSTANTIATE_TEST_SUITE_P(Rows, RunTest, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<RunRow>& info) { return info.param.Name; });

}  // namespace
