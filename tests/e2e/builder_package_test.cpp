// A package as the builder makes it, from a folder of real files, runs as such: the probe finds
// the files with their sizes, their modification times and the read-only attribute. sfxbuild's
// extract gives the same files the same way.
#include <algorithm>

#include "e2e_fixture.h"
#include "pack.h"

namespace {

// The local time is packed as the DOS date in the high 16 bits and the DOS time in the low 16, the
// form in which the probe's DosDateTime and the extracted files are compared.
uint32_t LocalDosOf(const FILETIME& utc) {
  FILETIME local;
  WORD date = 0, time = 0;
  EXPECT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  EXPECT_TRUE(FileTimeToDosDateTime(&local, &date, &time));
  return uint32_t(date) << 16 | time;
}

TEST_F(E2eTest, BuilderPackageRuns) {
  struct SourceFile {
    const char* Name;
    std::string Data;
    bool ReadOnly;
  };
  const SourceFile sources[] = {
      {"readme.txt", "read me first", true},
      {"docs\\guide\\page.txt", std::string(3000, 'p'), false},
      {"bin\\payload_probe.exe", ProbeBytes, false},
  };
  // 2021-07-04 10:20:30 UTC (even seconds survive the DOS date-time).
  const FILETIME written = {0x7D8F8B00, 0x01D770B5};
  std::string src = CaseDir + "src\\";
  // The empty name creates src itself, and parents come before their children, since
  // CreateDirectoryA makes one level at a time; its results are not checked.
  for (const char* dir : {"", "docs", "docs\\guide", "bin"}) CreateDirectoryA((src + dir).c_str(), nullptr);
  for (const SourceFile& file : sources) {
    std::string path = src + file.Name;
    ASSERT_TRUE(WriteFileBytes(path, file.Data));
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Only the last-write time is set; the creation and access times stay as they are.
    SetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
    // Read-only is set after the data and the time, as the last change to the file.
    if (file.ReadOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  }
  PackOptions pack;
  pack.Output = CaseDir + "pkg.exe";
  pack.Head = HeadPath;
  pack.RunName = "bin\\payload_probe.exe";
  pack.Dir = CaseDir + "src";
  std::string error;
  ASSERT_TRUE(PackDirectory(pack, &error)) << error;

  LaunchOptions options;
  options.Arguments = " one \"two words\"";
  options.Environment = {{"SFXPROBE_EXIT", "7"}};
  LaunchResult result = Run(pack.Output, options);
  // SFXPROBE_EXIT makes the probe end with 7, so this checks that the run file's code comes
  // through the package.
  EXPECT_EQ(result.ExitCode, 7u) << DescribeResult(result);
  EXPECT_TRUE(result.Boxes.empty()) << DescribeResult(result);

  ProbeReport report = ReadReport();
  // The workspace is found from the package's process id and is the probe's working directory.
  std::string workspace = WorkspaceOf(result.ProcessId);
  EXPECT_EQ(report.WorkingDirectory, workspace);
  EXPECT_EQ(report.CommandLine,
            "\"" + workspace + "\\bin\\payload_probe.exe\"  \"one\" \"two words\"");
  for (const SourceFile& file : sources) {
    const ProbeEntry* entry = report.Find(file.Name);
    ASSERT_TRUE(entry) << file.Name;
    EXPECT_EQ(entry->Size, file.Data.size()) << file.Name;
    EXPECT_EQ(entry->DosDateTime, LocalDosOf(written)) << file.Name;
    // 0x20 is FILE_ATTRIBUTE_ARCHIVE; read-only adds 0x01, giving 0x21.
    EXPECT_EQ(entry->Attributes, file.ReadOnly ? 0x21u : 0x20u) << file.Name;
  }
  // An empty temporary folder means the workspace was removed after the run.
  EXPECT_EQ(ListTree(Tmp), std::vector<std::string>());

  const std::string out = CaseDir + "extracted";
  ASSERT_TRUE(ExtractPackage(pack.Output, out, &error)) << error;
  // ListTree names directories with a trailing backslash, and both lists are sorted because its
  // order is not relied on.
  std::vector<std::string> expected = {"bin\\", "docs\\", "docs\\guide\\"};
  for (const SourceFile& file : sources) expected.push_back(file.Name);
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> made = ListTree(out);
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, expected);
  for (const SourceFile& file : sources) {
    SCOPED_TRACE(file.Name);
    const std::string path = out + "\\" + file.Name;
    EXPECT_EQ(ReadFileBytes(path), file.Data);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
    // The extracted time must match what the probe saw in the package's own workspace.
    EXPECT_EQ(LocalDosOf(data.ftLastWriteTime), report.Find(file.Name)->DosDateTime);
    EXPECT_EQ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0, file.ReadOnly);
  }
}



// The builder's console package: made with the real console head, it says so in list, lists and
// runs like any other, and the run file's output reaches the caller's standard output.
TEST_F(E2eTest, BuilderConsolePackage) {
  std::string src = CaseDir + "src\\";
  CreateDirectoryA(src.c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(src + "tool.exe", ConsoleProbeBytes));
  std::string consoleHead = WindowsPathOf(SFX_CONSOLE_HEAD_FILE);
  EXPECT_EQ(HeadKindOf(consoleHead), "console");
  EXPECT_EQ(HeadKindOf(HeadPath), "windowed");
  PackOptions pack;
  pack.Output = CaseDir + "tool-pkg.exe";
  pack.Head = consoleHead;
  pack.RunName = "tool.exe";
  pack.Dir = CaseDir + "src";
  std::string error;
  ASSERT_TRUE(PackDirectory(pack, &error)) << error;
  EXPECT_EQ(HeadKindOf(pack.Output), "console");
  std::vector<ListedEntry> entries;
  ASSERT_TRUE(ListPackage(pack.Output, &entries, &error)) << error;
  ASSERT_EQ(entries.size(), 1u);

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read, write;
  ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
  // The test's read end must not be inherited; otherwise a copy in the package would keep the pipe
  // open and the read loop would never see its end.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  HANDLE input, inputEnd;  // an input at its end: the probe reads no line
  ASSERT_TRUE(CreatePipe(&input, &inputEnd, &inherit, 0));
  // With its only write end closed, the probe's input is at its end at once.
  CloseHandle(inputEnd);
  LaunchOptions options;
  options.Arguments = " one";
  options.StdInput = input;
  options.StdOutput = write;
  options.StdError = write;
  options.CreationFlags = CREATE_NO_WINDOW;
  options.Environment = {{"SFXPROBE_EXIT", "7"}};
  LaunchResult result = Run(pack.Output, options);
  // The test's write end is closed after the run, so ReadFile reports the end once the package's
  // copies are gone too.
  CloseHandle(write);
  CloseHandle(input);
  std::string out;
  char buffer[4096];
  DWORD n;
  while (ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n) out.append(buffer, n);
  CloseHandle(read);
  EXPECT_EQ(result.ExitCode, 7u) << DescribeResult(result);
  // find is used because the probe writes other lines as well.
  EXPECT_NE(out.find("arg [one]\r\n"), std::string::npos) << out;
  EXPECT_EQ(ListTree(Tmp), std::vector<std::string>());
}

}  // namespace
