// The head on real file systems that run out of room or refuse writes. disk_faults.sh mounts a
// small tmpfs for each case, maps it to a drive letter of the Wine prefix and names the letter in
// SFX_DISK_<CASE>; the package's TMP and TEMP point at that drive. Every case checks the message
// box, the full 32-bit exit code, and that the drive holds nothing of the run afterwards.
//
// Environment: SFX_DISK_HEAD (the head), SFX_DISK_PROBE (payload_probe.exe), SFX_DISK_WORK
// (a folder for the packages), SFX_DISK_FIT, _SHORT, _BLOCKS, _INODES, _FILLER, _READONLY,
// _BLOCKED (drive letters), SFX_DISK_NO_MOUNT (why no drive could be mounted).
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "archive_bytes.h"
#include "launcher.h"
#include "payload_location.h"
#include "platform.h"

namespace {

const uint32_t DiskFull = 112;     // ERROR_DISK_FULL
const uint32_t PathNotFound = 3;   // ERROR_PATH_NOT_FOUND
const uint32_t FailedRun = 0xFFFFFFFFu;

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

// The system's sentence for code, cut like the head cuts it: no trailing blanks, controls or dots.
std::string SystemText(uint32_t code) {
  char text[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           nullptr, code, 0, text, sizeof text, nullptr);
  std::string s(text, n < sizeof text ? n : 0);
  while (!s.empty() && (uint8_t(s.back()) < 0x21 || s.back() == '.')) s.pop_back();
  return s;
}

std::string ExpectedBox(const std::string& subject, uint32_t code) {
  std::string text = SystemText(code);
  size_t insert = text.find("%1");
  if (insert != std::string::npos) return text.replace(insert, 2, subject);
  return subject + "\r\n\r\n" + text;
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
    // The head's own Win32 table (sfxwin) reads the file; naming it here also makes the linker
    // take it before sfxcore needs it.
    if (file != INVALID_HANDLE_VALUE && Platform) {
      FindPayloadStart(reinterpret_cast<FileRef>(file), &start);
      CloseHandle(file);
    }
    HeadBytes = ReadFileBytes(head);
    if (start > 0 && size_t(start) <= HeadBytes.size()) HeadBytes.resize(size_t(start));
    else HeadBytes.clear();
  }

  void SetUp() override {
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

#define DRIVE_OR_SKIP(var, name)                                                         \
  std::string var = Drive(name);                                                         \
  if (var.empty()) GTEST_SKIP() << name << " is not set: " << Env("SFX_DISK_NO_MOUNT"); \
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
  ExpectFailure(result, ExpectedBox(drive.substr(0, 1) + ":\\   (2.00 MB<2.00 MB)", DiskFull));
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
  ExpectFailure(result, ExpectedBox(drive.substr(0, 1) + ":\\   (256.0 kB<1.50 MB)", DiskFull));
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

// Suspends every thread of a process, or resumes them.
void SetProcessSuspended(DWORD processId, bool suspend) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != processId) continue;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (!thread) continue;
    if (suspend) SuspendThread(thread);
    else ResumeThread(thread);
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
}

// Writes path until the disk is full; the number of bytes written.
int64_t FillDisk(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  std::vector<char> block(1 << 20, 'z');
  int64_t total = 0;
  for (DWORD size = DWORD(block.size()); size >= 512;) {
    DWORD written = 0;
    if (WriteFile(file, block.data(), size, &written, nullptr) && written == size)
      total += written;
    else
      size /= 2;
  }
  CloseHandle(file);
  return total;
}

// Another writer takes the remaining space after the check, once the first file has appeared:
// the head is held still (all its threads suspended) while the disk is filled, so the write that
// fails is a later one of the same run.
TEST_F(DiskFaults, AnotherWriterFillsTheDiskDuringExtraction) {
  DRIVE_OR_SKIP(drive, "SFX_DISK_FILLER");
  const int files = 24;
  std::string package = WritePackage("filler.exe", Series("d", "bin", files, 1048576));
  ASSERT_GT(FreeBytes(drive), int64_t(files) * 1048576);

  // The drive is the run's alone, so the one "~sfx" directory on it is the run's workspace, and
  // its name carries the head's process id.
  std::atomic<bool> stop{false};
  std::atomic<int64_t> filled{-2};
  std::atomic<DWORD> held{0};
  std::thread watcher([&] {
    while (!stop) {
      WIN32_FIND_DATAA found;
      HANDLE search = FindFirstFileA((drive + "~sfx*").c_str(), &found);
      if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        std::string first = drive + found.cFileName + "\\d00.bin";
        if (GetFileAttributesA(first.c_str()) != INVALID_FILE_ATTRIBUTES) {
          DWORD processId = DWORD(strtoul(found.cFileName + 4, nullptr, 16));
          held = processId;
          SetProcessSuspended(processId, true);
          filled = FillDisk(drive + "filler.bin");
          SetProcessSuspended(processId, false);
          return;
        }
      }
      Sleep(0);
    }
  });
  LaunchResult result = Run(package, drive);
  stop = true;
  if (watcher.joinable()) watcher.join();
  ASSERT_GT(filled, 0) << "the filler did not run";
  EXPECT_EQ(result.ProcessId, held.load());

  ASSERT_EQ(1u, result.Boxes.size()) << DescribeResult(result);
  std::string text = result.Boxes[0].Text;
  std::string prefix = WorkDirOf(drive, result.ProcessId) + "d";
  ASSERT_EQ(0u, text.find(prefix)) << text;
  int failed = atoi(text.c_str() + prefix.size());
  EXPECT_LT(failed, files) << text;
  char name[16];
  snprintf(name, sizeof name, "d%02d.bin", failed);
  ExpectFailure(result, ExpectedBox(WorkDirOf(drive, result.ProcessId) + name, DiskFull));
  EXPECT_EQ(std::vector<std::string>{"filler.bin"}, ListTree(drive));
  EXPECT_TRUE(DeleteFileA((drive + "filler.bin").c_str()));
}

// A temporary folder on a read-only file system: the workspace cannot be made, and the first
// file's create names it.
TEST_F(DiskFaults, ReadOnlyTemporaryFolder) {
  DRIVE_OR_SKIP(drive, "SFX_DISK_READONLY");
  std::string package = WritePackage("readonly.exe", Series("f", "txt", 3, 10));
  LaunchResult result = Run(package, drive);
  ExpectFailure(result, ExpectedBox(WorkDirOf(drive, result.ProcessId) + "f00.txt", PathNotFound));
  EXPECT_EQ(std::vector<std::string>(), ListTree(drive));
}

// A temporary folder that cannot be created because a file stands where a directory is needed.
TEST_F(DiskFaults, TemporaryFolderCannotBeCreated) {
  DRIVE_OR_SKIP(drive, "SFX_DISK_BLOCKED");
  ASSERT_TRUE(WriteFileBytes(drive + "blocked", "x"));
  std::string temp = drive + "blocked\\tmp";
  std::string package = WritePackage("blocked.exe", Series("f", "txt", 3, 10));
  LaunchResult result = Run(package, temp);
  ExpectFailure(result, ExpectedBox(WorkDirOf(temp, result.ProcessId) + "f00.txt", PathNotFound));
  EXPECT_EQ(std::vector<std::string>{"blocked"}, ListTree(drive));
  EXPECT_TRUE(DeleteFileA((drive + "blocked").c_str()));
}

// A UNC temporary folder: the drive character is a backslash, the query for "\:\" fails, and
// the free amount shows as -1 B. Needs no mount.
TEST_F(DiskFaults, UncTemporaryFolder) {
  std::string package = WritePackage("unc.exe", Series("f", "txt", 2, 2048));
  LaunchResult result = Run(package, "\\\\nohost\\share\\tmp");
  ExpectFailure(result, ExpectedBox("\\:\\   (-1 B<4.0 kB)", DiskFull));
}

}  // namespace
