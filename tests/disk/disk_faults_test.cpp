// The head on real file systems that run out of room or refuse writes. disk_faults.sh mounts a
// small tmpfs for each case, maps it to a drive letter of the Wine prefix and names the letter in
// SFX_DISK_<CASE>; the package's TMP and TEMP point at that drive. Every case checks the message
// box, the full 32-bit exit code, and that the drive holds nothing of the run afterwards.
//
// The console head's case makes its packages the way a packager does, with sfxbuild pack --console,
// and reads its standard error instead of a box.
//
// Environment: SFX_DISK_HEAD (the head), SFX_DISK_PROBE (payload_probe.exe), SFX_DISK_WORK
// (a folder for the packages), SFX_DISK_SFXBUILD (sfxbuild.exe) and SFX_DISK_CONSOLE_HEAD
// (sfxhead-console.exe), SFX_DISK_FIT, _SHORT, _BLOCKS, _INODES, _FILLER, _READONLY,
// _BLOCKED (drive letters), SFX_DISK_NO_MOUNT (why no drive could be mounted) and
// SFX_DISK_<CASE>_WHY (why that one is missing), SFX_DISK_DECIMAL
// (the decimal separator that the session's locale must give; "." when not set) and
// SFX_DISK_LANGUAGE ("de" for a German session; English when not set).
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive_bytes.h"
#include "launcher.h"
#include "payload_location.h"
#include "platform.h"

namespace {

const uint32_t DiskFull = 112;     // ERROR_DISK_FULL
const uint32_t PathNotFound = 3;   // ERROR_PATH_NOT_FOUND
const uint32_t AccessDenied = 5;   // ERROR_ACCESS_DENIED
const uint32_t FailedRun = 0xFFFFFFFFu;

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

// The box for a failure with code: the subject on a line of its own above the system's sentence
// without its final full stop. Wine's own texts for the codes these cases meet, in English and,
// with SFX_DISK_LANGUAGE=de, in German (code page 1252) for the cases the German session runs.
std::string ExpectedBox(const std::string& subject, uint32_t code) {
  struct Sentence {
    uint32_t Code;
    const char* English;
    const char* German;
  };
  static const Sentence sentences[] = {
      {DiskFull, "Disk full", "Datentr\xE4ger voll"},
      {AccessDenied, "Access denied", nullptr},
      {PathNotFound, "Path not found", nullptr},
  };
  bool german = Env("SFX_DISK_LANGUAGE") == "de";
  for (const Sentence& s : sentences) {
    const char* text = german ? s.German : s.English;
    if (s.Code == code && text) return subject + "\r\n\r\n" + text;
  }
  ADD_FAILURE() << "no sentence for code " << code << (german ? " in German" : "");
  return subject;
}

// The decimal separator that the disk-space texts must show.
char Decimal() {
  std::string separator = Env("SFX_DISK_DECIMAL");
  return separator.empty() ? '.' : separator[0];
}

// A disk-space text written with "." as separator, shown with the session's separator.
std::string DiskSpaceText(std::string text) {
  for (char& c : text)
    if (c == '.') c = Decimal();
  return text;
}

// Where the head with that process id makes its workspace, with the trailing backslash.
std::string WorkDirOf(const std::string& temp, DWORD processId) {
  char name[32];
  snprintf(name, sizeof name, "~sfx%08lX\\", static_cast<unsigned long>(processId));
  return temp + (temp.empty() || temp.back() != '\\' ? "\\" : "") + name;
}

int64_t FreeBytes(const std::string& root) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(root.c_str(), &available, nullptr, nullptr)) return -1;
  return int64_t(available.QuadPart);
}

class DiskFaults : public ::testing::Test {
 protected:
  static std::string HeadBytes;
  static std::string ProbeBytes;

  static void SetUpTestSuite() {
    std::string head = Env("SFX_DISK_HEAD");
    ProbeBytes = ReadFileBytes(Env("SFX_DISK_PROBE"));
    HANDLE file = CreateFileA(head.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    int32_t start = 0;
    // Read through the head's own Win32 files (sfxwin).
    if (file != INVALID_HANDLE_VALUE) {
      FileHandle handle;
      AdoptWin32File(reinterpret_cast<uintptr_t>(file), &handle);
      FindPayloadStart(&handle, &start);
      handle.Methods->Close(&handle);
    }
    HeadBytes = ReadFileBytes(head);
    if (start > 0 && size_t(start) <= HeadBytes.size()) HeadBytes.resize(size_t(start));
    else HeadBytes.clear();
  }

  void SetUp() override {
    // The head runs in this session, so its thread locale is this one's.
    char separator[8] = "";
    GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL, separator, sizeof separator);
    ASSERT_EQ(Decimal(), separator[0]) << "the session's locale has another decimal separator";
    ASSERT_FALSE(HeadBytes.empty()) << "SFX_DISK_HEAD does not name the head";
    ASSERT_FALSE(ProbeBytes.empty()) << "SFX_DISK_PROBE does not name payload_probe.exe";
    ASSERT_FALSE(Env("SFX_DISK_WORK").empty());
  }

  // The root of the case's drive ("X:\"), or "" with the test skipped when it was not mounted.
  std::string Drive(const char* variable) {
    std::string letter = Env(variable);
    if (letter.empty()) return "";
    return letter + ":\\";
  }

  std::string WritePackage(const std::string& name, const std::vector<RawEntry>& entries) {
    std::string bytes = HeadBytes;
    for (const RawEntry& entry : entries) bytes += EncodeEntry(entry);
    bytes += Terminator();
    std::string path = Env("SFX_DISK_WORK") + "\\" + name;
    EXPECT_TRUE(WriteFileBytes(path, bytes)) << path;
    return path;
  }

  static LaunchResult Run(const std::string& package, const std::string& temp,
                          LaunchOptions options = LaunchOptions()) {
    options.Program = package;
    options.Temp = temp;
    LaunchResult result = RunPackage(options);
    EXPECT_EQ(0u, result.StartError) << package;
    EXPECT_FALSE(result.TimedOut) << DescribeResult(result);
    return result;
  }

  // One message box with exactly that text, exit code -1.
  static void ExpectFailure(const LaunchResult& result, const std::string& text) {
    EXPECT_EQ(FailedRun, result.ExitCode) << DescribeResult(result);
    ASSERT_EQ(1u, result.Boxes.size()) << DescribeResult(result);
    EXPECT_EQ(text, result.Boxes[0].Text);
  }

  static RawEntry Entry(const std::string& name, size_t size, char fill, uint8_t runFlag = 0) {
    RawEntry entry;
    entry.Name = name;
    entry.Data.assign(size, fill);
    entry.RunFlag = runFlag;
    return entry;
  }

  // count entries of size bytes each, named prefix00.ext, prefix01.ext, ...; the first flagged.
  static std::vector<RawEntry> Series(const char* prefix, const char* ext, int count, size_t size) {
    std::vector<RawEntry> entries;
    for (int i = 0; i < count; ++i) {
      char name[32];
      snprintf(name, sizeof name, "%s%02d.%s", prefix, i, ext);
      entries.push_back(Entry(name, size, char('a' + i % 26), i == 0 ? 1 : 0));
    }
    return entries;
  }
};

std::string DiskFaults::HeadBytes;
std::string DiskFaults::ProbeBytes;

// Why a case's drive is missing: its own reason (SFX_DISK_<CASE>_WHY) or that of all.
std::string MissingBecause(const std::string& variable) {
  std::string why = Env((variable + "_WHY").c_str());
  return why.empty() ? Env("SFX_DISK_NO_MOUNT") : why;
}

#define DRIVE_OR_SKIP(var, name)                                                          \
  std::string var = Drive(name);                                                          \
  if (var.empty()) GTEST_SKIP() << name << " is not set: " << MissingBecause(name);      \
  ASSERT_EQ(std::vector<std::string>(), ListTree(var)) << var << " is not empty"

// Free space equal to the data passes and the run goes through; one byte more is refused before
// anything is written. The probe is padded to whole pages, so that tmpfs takes exactly the data.
TEST_F(DiskFaults, EqualAmountsPassOneByteMoreFails) {
  DRIVE_OR_SKIP(drive, "SFX_DISK_FIT");
  int64_t free = FreeBytes(drive);
  ASSERT_EQ(2097152, free);
  std::string probe = ProbeBytes;
  probe.resize((probe.size() + 4095) / 4096 * 4096, '\0');
  ASSERT_GT(free, int64_t(probe.size()));
  RawEntry run = Entry("probe.exe", 0, 0, 1);
  run.Data = probe;
  size_t fill = size_t(free) - probe.size();

  std::string tooBig = WritePackage("fit_short.exe", {run, Entry("fill.bin", fill + 1, 'f')});
  LaunchResult result = Run(tooBig, drive);
  std::string letter = drive.substr(0, 1);
  ExpectFailure(result, ExpectedBox(DiskSpaceText(letter + ":\\   (2.00 MB<2.00 MB)"), DiskFull));
  EXPECT_EQ(std::vector<std::string>(), ListTree(drive));

  std::string exact = WritePackage("fit_exact.exe", {run, Entry("fill.bin", fill, 'f')});
  LaunchOptions options;
  options.Environment.push_back({"SFXPROBE_EXIT", "0x80000123"});
  result = Run(exact, drive, options);
  EXPECT_EQ(0x80000123u, result.ExitCode) << DescribeResult(result);
  EXPECT_TRUE(result.Boxes.empty()) << DescribeResult(result);
  EXPECT_EQ(std::vector<std::string>(), ListTree(drive));
}

// Too little room from the start: the disk-space text names the drive (given in lower case) and
// both amounts; nothing is written.
TEST_F(DiskFaults, TooLittleRoomFromTheStart) {
  DRIVE_OR_SKIP(drive, "SFX_DISK_SHORT");
  ASSERT_EQ(262144, FreeBytes(drive));
  std::string package = WritePackage(
      "short.exe", {Entry("a.bin", 1048576, 'a', 1), Entry("sub\\b.bin", 524288, 'b')});
  std::string lower = drive;
  lower[0] = char(tolower(uint8_t(lower[0])));
  LaunchResult result = Run(package, lower);
  std::string text = DiskSpaceText(drive.substr(0, 1) + ":\\   (256.0 kB<1.50 MB)");
  ExpectFailure(result, ExpectedBox(text, DiskFull));
  EXPECT_EQ(std::vector<std::string>(), ListTree(drive));
}

// 4000 bytes of data pass the check on a 64 KiB tmpfs, but each small file takes a whole page:
// the 17th write fails, and the partly written workspace is removed.
TEST_F(DiskFaults, BlockRoundingFillsTheDiskDuringExtraction) {
  DRIVE_OR_SKIP(drive, "SFX_DISK_BLOCKS");
  ASSERT_EQ(65536, FreeBytes(drive));
  std::string package = WritePackage("blocks.exe", Series("f", "txt", 40, 100));
  LaunchResult result = Run(package, drive);
  ExpectFailure(result, ExpectedBox(WorkDirOf(drive, result.ProcessId) + "f16.txt", DiskFull));
  EXPECT_EQ(std::vector<std::string>(), ListTree(drive));
}

// Room for the data but only six inodes: the root, the workspace and four files; creating the
// fifth file fails.
TEST_F(DiskFaults, InodeLimitFailsTheCreate) {
  DRIVE_OR_SKIP(drive, "SFX_DISK_INODES");
  std::string package = WritePackage("inodes.exe", Series("f", "txt", 8, 10));
  LaunchResult result = Run(package, drive);
  ExpectFailure(result, ExpectedBox(WorkDirOf(drive, result.ProcessId) + "f04.txt", DiskFull));
  EXPECT_EQ(std::vector<std::string>(), ListTree(drive));
}

// Another writer takes the rest of the room after the check: fill_on_open.py (started by
// disk_faults.sh) holds the run at the open of its second file, fills the file system, and lets
// the open go on. The first write to that file fails; the other writer's file has no name, so
// the drive shows nothing afterwards.
TEST_F(DiskFaults, AnotherWriterFillsTheDiskDuringExtraction) {
  DRIVE_OR_SKIP(drive, "SFX_DISK_FILLER");
  const int files = 4;
  std::string package = WritePackage("filler.exe", Series("d", "bin", files, 1048576));
  ASSERT_GT(FreeBytes(drive), int64_t(files) * 1048576);
  LaunchResult result = Run(package, drive);
  ExpectFailure(result, ExpectedBox(WorkDirOf(drive, result.ProcessId) + "d01.bin", DiskFull));
  EXPECT_EQ(std::vector<std::string>(), ListTree(drive));
  // The other writer still holds what it took; only the first file's room came back.
  EXPECT_EQ(1048576, FreeBytes(drive));
}

// The console head on drives that run out of room, in a package that sfxbuild pack --console
// made from a folder (sfxbuild.exe finding sfxhead-console.exe beside it, as in the zip): the
// message is the box's text on one line of standard error, the exit code -1, no box comes up,
// and nothing of the run stays on the drive. Too little room from the start, and a disk that
// fills during the extraction (as in BlockRoundingFillsTheDiskDuringExtraction, the 17th file).
TEST_F(DiskFaults, ConsoleHeadTellsDiskFullOnStandardError) {
  std::string sfxbuild = Env("SFX_DISK_SFXBUILD"), consoleHead = Env("SFX_DISK_CONSOLE_HEAD");
  if (sfxbuild.empty() || consoleHead.empty())
    GTEST_SKIP() << "SFX_DISK_SFXBUILD and SFX_DISK_CONSOLE_HEAD name the builder and the console head";
  const std::string work = Env("SFX_DISK_WORK") + "\\console\\";
  RemoveTree(work);
  ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((work + "bin").c_str(), nullptr));
  ASSERT_TRUE(CopyFileA(sfxbuild.c_str(), (work + "bin\\sfxbuild.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(consoleHead.c_str(), (work + "bin\\sfxhead-console.exe").c_str(), FALSE));

  const struct {
    const char* Variable;
    const char* Name;
    std::vector<RawEntry> Files;  // tool.bat, the file to run, comes last (byte order)
    const char* Subject;  // "@" stands for the workspace, "X" for the drive letter
  } cases[] = {
      {"SFX_DISK_SHORT", "short", {Entry("a.bin", 1048576, 'a'), Entry("sub\\b.bin", 524288, 'b')},
       "X:\\   (256.0 kB<1.50 MB)"},
      {"SFX_DISK_BLOCKS", "blocks", Series("f", "txt", 40, 100), "@f16.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string drive = Drive(c.Variable);
    if (drive.empty()) GTEST_SKIP() << c.Variable << " is not set: " << MissingBecause(c.Variable);
    ASSERT_EQ(std::vector<std::string>(), ListTree(drive)) << drive << " is not empty";
    std::string src = work + c.Name + "\\";
    ASSERT_TRUE(CreateDirectoryA(src.c_str(), nullptr));
    CreateDirectoryA((src + "sub").c_str(), nullptr);
    for (const RawEntry& file : c.Files) ASSERT_TRUE(WriteFileBytes(src + file.Name, file.Data));
    ASSERT_TRUE(WriteFileBytes(src + "tool.bat", "@exit /b 7\r\n"));

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    auto create = [&](const std::string& path, DWORD access, DWORD disposition) {
      return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         disposition, 0, nullptr);
    };
    ASSERT_TRUE(WriteFileBytes(work + "empty.txt", ""));
    std::string package = work + c.Name + ".exe";
    LaunchOptions pack;
    pack.Program = work + "bin\\sfxbuild.exe";
    pack.Arguments = " pack --console -o \"" + package + "\" --run tool.bat \"" + work + c.Name + "\"";
    HANDLE in = create(work + "empty.txt", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = create(work + c.Name + "-pack.txt", GENERIC_WRITE, CREATE_ALWAYS);
    pack.StdInput = in;
    pack.StdOutput = pack.StdError = out;
    pack.CreationFlags = CREATE_NO_WINDOW;
    LaunchResult packed = RunPackage(pack);
    CloseHandle(out);
    ASSERT_EQ(0u, packed.ExitCode) << DescribeResult(packed) << ReadFileBytes(work + c.Name + "-pack.txt");

    // Standard output and error to files, as in a CI job; the head's console has no window.
    LaunchOptions options;
    HANDLE stdOut = create(work + c.Name + "-out.txt", GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE stdErr = create(work + c.Name + "-err.txt", GENERIC_WRITE, CREATE_ALWAYS);
    options.StdInput = in;
    options.StdOutput = stdOut;
    options.StdError = stdErr;
    options.CreationFlags = CREATE_NO_WINDOW;
    LaunchResult result = Run(package, drive, options);
    CloseHandle(in);
    CloseHandle(stdOut);
    CloseHandle(stdErr);
    EXPECT_EQ(FailedRun, result.ExitCode) << DescribeResult(result);
    EXPECT_TRUE(result.Boxes.empty()) << DescribeResult(result);
    std::string subject = c.Subject;
    if (subject[0] == '@') {
      subject.replace(0, 1, WorkDirOf(drive, result.ProcessId));
    } else {
      subject[0] = drive[0];
      subject = DiskSpaceText(subject);
    }
    EXPECT_EQ(subject + ": Disk full\r\n", ReadFileBytes(work + c.Name + "-err.txt"));
    EXPECT_EQ("", ReadFileBytes(work + c.Name + "-out.txt"));
    EXPECT_EQ(std::vector<std::string>(), ListTree(drive));
  }
  RemoveTree(work);
}

// A temporary folder on a read-only file system: the workspace cannot be made, and the message
// names it (without its trailing backslash) with the system's code; nothing is written.
TEST_F(DiskFaults, ReadOnlyTemporaryFolder) {
  DRIVE_OR_SKIP(drive, "SFX_DISK_READONLY");
  std::string package = WritePackage("readonly.exe", Series("f", "txt", 3, 10));
  LaunchResult result = Run(package, drive);
  std::string workspace = WorkDirOf(drive, result.ProcessId);
  workspace.pop_back();
  ExpectFailure(result, ExpectedBox(workspace, AccessDenied));
  EXPECT_EQ(std::vector<std::string>(), ListTree(drive));
}

// A temporary folder that cannot be created because a file stands where a directory is needed:
// the workspace cannot be made either, and the message names it.
TEST_F(DiskFaults, TemporaryFolderCannotBeCreated) {
  DRIVE_OR_SKIP(drive, "SFX_DISK_BLOCKED");
  ASSERT_TRUE(WriteFileBytes(drive + "blocked", "x"));
  std::string temp = drive + "blocked\\tmp";
  std::string package = WritePackage("blocked.exe", Series("f", "txt", 3, 10));
  LaunchResult result = Run(package, temp);
  std::string workspace = WorkDirOf(temp, result.ProcessId);
  workspace.pop_back();
  ExpectFailure(result, ExpectedBox(workspace, PathNotFound));
  EXPECT_EQ(std::vector<std::string>{"blocked"}, ListTree(drive));
  EXPECT_TRUE(DeleteFileA((drive + "blocked").c_str()));
}

// A temporary folder that begins with no drive letter ("\\?\" and a drive path): the drive
// character is a backslash, the query for "\:\" fails, and the free amount shows as -1 B.
// Needs no mount.
TEST_F(DiskFaults, TemporaryFolderWithoutDriveLetter) {
  std::string temp = Env("SFX_DISK_WORK") + "\\nodrive";
  CreateDirectoryA(temp.c_str(), nullptr);
  std::string package = WritePackage("nodrive.exe", Series("f", "txt", 2, 2048));
  LaunchResult result = Run(package, "\\\\?\\" + temp);
  ExpectFailure(result, ExpectedBox(DiskSpaceText("\\:\\   (-1 B<4.0 kB)"), DiskFull));
  EXPECT_EQ(std::vector<std::string>(), ListTree(temp));
  RemoveDirectoryA(temp.c_str());
}

// A UNC temporary folder on no reachable host: the workspace cannot be made there. Needs no mount.
// Wine quirk: Wine answers ERROR_PATH_NOT_FOUND; Windows answers with a network code.
TEST_F(DiskFaults, UncTemporaryFolder) {
  std::string package = WritePackage("unc.exe", Series("f", "txt", 2, 2048));
  std::string temp = "\\\\nohost\\share\\tmp";
  LaunchResult result = Run(package, temp);
  std::string workspace = WorkDirOf(temp, result.ProcessId);
  workspace.pop_back();
  ExpectFailure(result, ExpectedBox(workspace, PathNotFound));
}

}  // namespace
