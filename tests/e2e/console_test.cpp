// The console head: a command-line tool packed with it behaves as the tool itself. The caller's
// standard handles (files and pipes) reach the run file, its exit code comes through whole,
// failures are one line on standard error with exit code -1 and never a message box, and
// nothing is left in the temporary folder.
#include <stdio.h>
#include <string.h>

#include <functional>
#include <thread>

#include "e2e_fixture.h"

#include <tlhelp32.h>

namespace {

// A batch run file that does what console_probe.exe does: its arguments, one line of input,
// one line on standard error, the exit code from the environment.
const char BatchProbe[] =
    "@echo off\r\n"
    "echo bat [%~1] [%~2]\r\n"
    "set /p LINE=\r\n"
    "echo read [%LINE%]\r\n"
    "echo err bat>&2\r\n"
    "exit /b %SFXPROBE_EXIT%\r\n";

std::string Entry(const std::string& name, const std::string& data, uint8_t runFlag = 0) {
  RawEntry entry;
  entry.Name = name;
  entry.Data = data;
  entry.RunFlag = runFlag;
  return EncodeEntry(entry);
}

// One end of a caller's connection: a pipe or a file. The package's end is inheritable, the
// test's is not.
enum class Via { File, Pipe, EmptyPipe };

struct Connection {
  HANDLE Child = nullptr;  // given to the package
  HANDLE Mine = nullptr;   // the pipe's other end; null for a file
  std::string Path;        // the file

  void Open(Via via, bool input, const std::string& path, const std::string& content) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (via == Via::File) {
      Path = path;
      if (input) WriteFileBytes(path, content);
      Child = CreateFileA(path.c_str(), input ? GENERIC_READ : GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          input ? OPEN_EXISTING : CREATE_ALWAYS, 0, nullptr);
      return;
    }
    HANDLE read, write;
    ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
    Child = input ? read : write;
    Mine = input ? write : read;
    SetHandleInformation(Mine, HANDLE_FLAG_INHERIT, 0);
    if (input) {
      DWORD n;
      if (via == Via::Pipe) WriteFile(Mine, content.data(), DWORD(content.size()), &n, nullptr);
      CloseHandle(Mine);  // the package reads the line, then the end
      Mine = nullptr;
    }
  }

  // After the run: what the package wrote.
  std::string Collect() {
    if (Child) CloseHandle(Child);
    Child = nullptr;
    if (!Mine) return Path.empty() ? std::string() : ReadFileBytes(Path);
    std::string out;
    char buffer[4096];
    DWORD n;
    while (ReadFile(Mine, buffer, sizeof buffer, &n, nullptr) && n) out.append(buffer, n);
    CloseHandle(Mine);
    Mine = nullptr;
    return out;
  }

  ~Connection() {
    if (Child) CloseHandle(Child);
    if (Mine) CloseHandle(Mine);
  }
};

class ConsoleHeadTest : public E2eTest {
 protected:
  std::string WriteConsolePackage(const std::string& archive, const std::string& name = "tool-pkg.exe") {
    std::string path = CaseDir + name;
    EXPECT_TRUE(WriteFileBytes(path, ConsoleHeadBytes + archive)) << path;
    return path;
  }

  // Runs a package with the three connections; out and err receive what it wrote. Pipes that the
  // package writes to are drained while it runs.
  LaunchResult RunConnected(const std::string& package, const std::string& arguments, Via in,
                            Via out, Via err, std::string* outText, std::string* errText,
                            LaunchOptions options = LaunchOptions()) {
    Connection input, output, error;
    // One line: Wine's cmd takes all of its input for one "set /p".
    input.Open(in, true, CaseDir + "in.txt", "hello\r\n");
    output.Open(out, false, CaseDir + "out.txt", "");
    error.Open(err, false, CaseDir + "err.txt", "");
    options.Arguments = arguments;
    options.StdInput = input.Child;
    options.StdOutput = output.Child;
    options.StdError = error.Child;
    options.CreationFlags = CREATE_NO_WINDOW;
    std::string drainedOut, drainedErr;
    // The package's ends are closed here once it is running, so that a drain ends with it.
    std::thread drainOut, drainErr;
    auto started = options.OnStarted;
    options.OnStarted = [&](DWORD id) {
      if (started) started(id);
      if (output.Mine) drainOut = std::thread([&] { drainedOut = output.Collect(); });
      if (error.Mine) drainErr = std::thread([&] { drainedErr = error.Collect(); });
    };
    LaunchResult result = Run(package, options);
    if (drainOut.joinable()) drainOut.join();
    else drainedOut = output.Collect();
    if (drainErr.joinable()) drainErr.join();
    else drainedErr = error.Collect();
    *outText = drainedOut;
    *errText = drainedErr;
    return result;
  }
};

enum class RunKind { Program, Bat, Cmd };

// The run file in every kind × every way a caller connects to it.
TEST_F(ConsoleHeadTest, RunFileSharesTheCallersHandles) {
  const struct {
    RunKind Kind;
    const char* Name;
  } kinds[] = {{RunKind::Program, "bin\\tool.exe"}, {RunKind::Bat, "run.bat"}, {RunKind::Cmd, "run.cmd"}};
  const struct {
    const char* Label;
    Via In, Out, Err;
    const char* Read;   // the line the run file read
    const char* Kinds;  // console_probe's view of its handles
  } connections[] = {
      {"stdout to a file", Via::Pipe, Via::File, Via::Pipe, "hello", "pipe file pipe"},
      {"stdout to a pipe", Via::Pipe, Via::Pipe, Via::Pipe, "hello", "pipe pipe pipe"},
      {"stdin from an empty pipe", Via::EmptyPipe, Via::Pipe, Via::Pipe, "", "pipe pipe pipe"},
      {"stdin from a file", Via::File, Via::Pipe, Via::Pipe, "hello", "file pipe pipe"},
      {"stderr to a file", Via::Pipe, Via::Pipe, Via::File, "hello", "pipe pipe file"},
  };
  for (const auto& kind : kinds) {
    for (const auto& c : connections) {
      SCOPED_TRACE(std::string(kind.Name) + ", " + c.Label);
      RemoveTree(Tmp);
      ASSERT_TRUE(CreateDirectoryA(Tmp.c_str(), nullptr));
      std::string data = kind.Kind == RunKind::Program ? ConsoleProbeBytes : std::string(BatchProbe);
      std::string package = WriteConsolePackage(Entry("readme.txt", "x") + Entry(kind.Name, data, 1) + Terminator());
      LaunchOptions options;
      options.Environment.emplace_back("SFXPROBE_EXIT", "-2147483643");  // 0x80000005
      std::string out, err;
      LaunchResult result = RunConnected(package, " x \"a b\"", c.In, c.Out, c.Err, &out, &err, options);
      EXPECT_EQ(result.ExitCode, 0x80000005u) << DescribeResult(result) << err;
      EXPECT_TRUE(result.Boxes.empty()) << DescribeResult(result);
      if (kind.Kind == RunKind::Program) {
        // The package has a console of its own, without a window: its row is empty.
        EXPECT_EQ(out, std::string("line [] column 0\r\narg [x]\r\narg [a b]\r\nread [") + c.Read +
                           "]\r\nkinds " + c.Kinds + "\r\n");
        EXPECT_EQ(err, "err probe\r\n");
      } else {
        EXPECT_EQ(out, std::string("bat [x] [a b]\r\nread [") + c.Read + "]\r\n");
        EXPECT_EQ(err, "err bat\r\n");
      }
      EXPECT_TRUE(ListTree(Tmp).empty());
    }
  }
}

// Exit codes of the run file pass through all 32 bits.
TEST_F(ConsoleHeadTest, ExitCodesPassThrough) {
  std::string package = WriteConsolePackage(Entry("tool.exe", ConsoleProbeBytes, 1) + Terminator());
  for (const char* code : {"0", "3", "-1", "-1073741510", "2147483647"}) {
    SCOPED_TRACE(code);
    LaunchOptions options;
    options.Environment.emplace_back("SFXPROBE_EXIT", code);
    std::string out, err;
    LaunchResult result = RunConnected(package, "", Via::EmptyPipe, Via::Pipe, Via::Pipe, &out, &err, options);
    EXPECT_EQ(result.ExitCode, uint32_t(strtoll(code, nullptr, 10)));
    EXPECT_TRUE(ListTree(Tmp).empty());
  }
}

// Wine's English texts, as one line: the subject in place of "%1", or before the text with ": ".
struct ConsoleFailure {
  const char* Name;
  std::string Archive;
  const char* Line;  // "@" stands for the package's path, "#" for the workspace
};

TEST_F(ConsoleHeadTest, FailuresAreOneLineOnStandardError) {
  RawEntry bad;
  bad.Name = "tool.exe";
  bad.Data = ConsoleProbeBytes;
  bad.RunFlag = 1;
  bad.OverrideChecksum = true;
  bad.Checksum = 12345;
  const ConsoleFailure cases[] = {
      {"no archive", "", "Bad EXE format for @\r\n"},
      {"checksum", EncodeEntry(bad) + Terminator(), "Bad EXE format for @\r\n"},
      {"no run file", Entry("a.txt", "x") + Terminator(), "Bad EXE format for @\r\n"},
      {"run file is no program", Entry("bad.exe", "junk", 1) + Terminator(), "Bad EXE format for #bad.exe\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string package = WriteConsolePackage(c.Archive);
    for (Via err : {Via::Pipe, Via::File}) {
      std::string out, errText;
      DWORD pid = 0;
      LaunchOptions options;
      options.OnStarted = [&](DWORD id) { pid = id; };
      LaunchResult result = RunConnected(package, "", Via::EmptyPipe, Via::Pipe, err, &out, &errText, options);
      EXPECT_EQ(result.ExitCode, 0xFFFFFFFFu);
      EXPECT_TRUE(result.Boxes.empty()) << DescribeResult(result);
      EXPECT_EQ(out, "");
      std::string line = c.Line;
      size_t at = line.find('@');
      if (at != std::string::npos) line.replace(at, 1, package);
      at = line.find('#');
      if (at != std::string::npos) line.replace(at, 1, WorkspaceOf(pid) + "\\");
      EXPECT_EQ(errText, line);
      EXPECT_TRUE(ListTree(Tmp).empty());
    }
  }
}

// The package on a console of the test's own, which it shares as a command prompt's program
// does: standard error is that console, so the progress line shows there, and Ctrl+C comes from
// GenerateConsoleCtrlEvent in this process, which reaches every process of the console (this
// one's handler takes it). Standard input and output are pipes, to read what the run file says.
class ConsoleHeadOnAConsoleTest : public ConsoleHeadTest {
 protected:
  void SetUp() override {
    ConsoleHeadTest::SetUp();
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    screen_ = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inherit, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen_, INVALID_HANDLE_VALUE);
    controls_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ControlSeen = controls_;
    SetConsoleCtrlHandler(nullptr, FALSE);  // the package inherits Ctrl+C as not ignored
    SetConsoleCtrlHandler(OnControl, TRUE);
  }

  void TearDown() override {
    SetConsoleCtrlHandler(OnControl, FALSE);
    if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
    if (controls_) CloseHandle(controls_);
    ConsoleHeadTest::TearDown();
  }

  static BOOL WINAPI OnControl(DWORD) {
    SetEvent(ControlSeen);
    return TRUE;
  }

  // The console's row under the cursor, trailing blanks dropped.
  std::string CursorRow() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen_, &info)) return "?";
    char row[512];
    DWORD n = 0;
    DWORD width = DWORD(info.dwSize.X) < sizeof row ? DWORD(info.dwSize.X) : sizeof row;
    ReadConsoleOutputCharacterA(screen_, row, width, COORD{0, info.dwCursorPosition.Y}, &n);
    while (n > 0 && (row[n - 1] == ' ' || row[n - 1] == 0)) --n;
    return std::string(row, n);
  }

  // A package of the console probe (tool.exe, to run) after `megabytes` files of 1 MiB.
  std::string BigPackage(int megabytes) {
    std::string archive;
    for (int i = 0; i < megabytes; ++i) {
      char name[32];
      snprintf(name, sizeof name, "data\\%02d.bin", i);
      archive += Entry(name, std::string(1 << 20, char('a' + i % 26)));
    }
    return WriteConsolePackage(archive + Entry("tool.exe", ConsoleProbeBytes, 1) + Terminator());
  }

  // Runs the package with standard error on this console, input from an empty pipe and output
  // to a pipe, drained. During the run, `watch` is called on a thread of its own with the
  // package's process id.
  LaunchResult RunOnConsole(const std::string& package, LaunchOptions options, std::string* out,
                            const std::function<void(DWORD)>& watch) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE inRead, inWrite, outRead, outWrite;
    EXPECT_TRUE(CreatePipe(&inRead, &inWrite, &inherit, 0));
    EXPECT_TRUE(CreatePipe(&outRead, &outWrite, &inherit, 0));
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    options.StdInput = inRead;
    options.StdOutput = outWrite;
    options.StdError = screen_;
    std::thread drain, watcher;
    options.OnStarted = [&](DWORD id) {
      CloseHandle(inRead);
      CloseHandle(outWrite);
      CloseHandle(inWrite);
      drain = std::thread([&] {
        char buffer[4096];
        DWORD n;
        while (ReadFile(outRead, buffer, sizeof buffer, &n, nullptr) && n) out->append(buffer, n);
      });
      if (watch) watcher = std::thread(watch, id);
    };
    LaunchResult result = Run(package, options);
    if (watcher.joinable()) watcher.join();
    if (drain.joinable()) drain.join();
    CloseHandle(outRead);
    return result;
  }

  // The progress lines seen in the cursor's row while the package runs: each new text once, in
  // order, until a watch's `until` says enough or the package's process has ended.
  std::vector<std::string> WatchProgress(DWORD processId,
                                         const std::function<bool(const std::string&)>& until) {
    std::vector<std::string> seen;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    while (process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
      std::string row = CursorRow();
      if (row.compare(0, 15, "Please wait... ") == 0 && (seen.empty() || seen.back() != row)) {
        seen.push_back(row);
        if (until && until(row)) break;
      }
    }
    if (process) CloseHandle(process);
    return seen;
  }

  static HANDLE ControlSeen;
  HANDLE screen_ = INVALID_HANDLE_VALUE;
  HANDLE controls_ = nullptr;
};

HANDLE ConsoleHeadOnAConsoleTest::ControlSeen;

// "Please wait... N %": N, or -1 for another text.
int PercentOf(const std::string& row) {
  int n = -1;
  char end[4] = "";
  if (sscanf(row.c_str(), "Please wait... %d %3s", &n, end) != 2 || strcmp(end, "%") != 0) return -1;
  return n;
}

// The first thread of a process (a package started suspended has that one alone).
DWORD MainThreadOf(DWORD processId) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL ok = Thread32First(snapshot, &entry); ok && !found; ok = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == processId) found = entry.th32ThreadID;
  CloseHandle(snapshot);
  return found;
}

// While the package extracts, its progress line is in the console's cursor row, the percentage
// rising; it is erased before the run file starts (the probe finds the row empty, the cursor at
// its start), and the run file sees its standard error as the console.
TEST_F(ConsoleHeadOnAConsoleTest, ProgressLineShowsAndIsGoneBeforeTheRunFile) {
  std::string package = BigPackage(24);
  std::vector<std::string> seen;
  LaunchOptions options;
  options.Arguments = " x";
  options.Environment.emplace_back("SFXPROBE_EXIT", "5");
  std::string out;
  LaunchResult result = RunOnConsole(package, options, &out,
                                     [&](DWORD id) { seen = WatchProgress(id, nullptr); });
  EXPECT_EQ(result.ExitCode, 5u) << DescribeResult(result);
  EXPECT_TRUE(result.Boxes.empty()) << DescribeResult(result);
  EXPECT_EQ(out, "line [] column 0\r\narg [x]\r\nread []\r\nkinds pipe pipe console\r\n");
  ASSERT_FALSE(seen.empty()) << "no progress line seen on the console";
  int last = -1;
  for (const std::string& row : seen) {
    int percent = PercentOf(row);
    EXPECT_TRUE(percent >= 0 && percent <= 100) << row;
    EXPECT_GE(percent, last) << row;
    last = percent;
  }
  EXPECT_TRUE(ListTree(Tmp).empty());
}

// Ctrl+C while the package extracts: held between two chunks (its thread suspended by the test,
// a seam of the test's own, so that the moment is sure), with part of the files written and the
// progress line showing, the console's Ctrl+C is generated; the package goes on, stops at its
// next chunk, removes what it wrote and ends as console programs end on Ctrl+C, with
// STATUS_CONTROL_C_EXIT, its line erased, the run file never started.
TEST_F(ConsoleHeadOnAConsoleTest, CtrlCDuringTheExtractionEndsTheRun) {
  std::string package = BigPackage(48);
  std::string shown;
  std::vector<std::string> written;
  bool held = false, delivered = false;
  std::string out;
  LaunchResult result = RunOnConsole(package, LaunchOptions(), &out, [&](DWORD id) {
    DWORD threadId = MainThreadOf(id);
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, threadId);
    if (!thread) return;
    std::vector<std::string> seen = WatchProgress(id, [](const std::string& row) {
      int percent = PercentOf(row);
      return percent >= 1 && percent <= 50;
    });
    if (!seen.empty() && PercentOf(seen.back()) >= 1 && SuspendThread(thread) != DWORD(-1)) {
      held = true;
      shown = CursorRow();
      written = ListTree(Tmp);
      delivered = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) &&
                  WaitForSingleObject(ControlSeen, 5000) == WAIT_OBJECT_0;
      Sleep(200);  // the package's handler thread runs meanwhile, or at the resumption
      ResumeThread(thread);
    }
    CloseHandle(thread);
  });
  ASSERT_TRUE(held) << "the extraction was not caught between 1 and 50 %";
  EXPECT_TRUE(delivered) << "Ctrl+C did not reach this process";
  EXPECT_TRUE(PercentOf(shown) >= 1 && PercentOf(shown) <= 99) << shown;
  bool someFile = false;  // written before the hold, and gone afterwards
  for (const std::string& path : written)
    someFile |= path.size() > 4 && path.substr(path.size() - 4) == ".bin";
  EXPECT_TRUE(someFile) << written.size() << " entries in the temporary folder";
  EXPECT_EQ(result.ExitCode, 0xC000013Au) << DescribeResult(result);
  EXPECT_TRUE(result.Boxes.empty()) << DescribeResult(result);
  EXPECT_EQ(out, "");
  EXPECT_EQ(CursorRow(), "");
  EXPECT_TRUE(ListTree(Tmp).empty());
}

// Ctrl+C while the run file runs is the run file's: the probe, waiting for it, ends with its own
// code for it, and the package survives the same event, cleans up and passes that code. The
// progress line was gone before the probe started.
TEST_F(ConsoleHeadOnAConsoleTest, CtrlCWhileTheRunFileRunsIsItsOwn) {
  std::string package = WriteConsolePackage(Entry("tool.exe", ConsoleProbeBytes, 1) + Terminator());
  std::string readyName = "sfxprobe-ready-" + std::to_string(GetCurrentProcessId());
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
  ASSERT_TRUE(ready);
  LaunchOptions options;
  options.Environment = {{"SFXPROBE_CTRLC", "1234567"}, {"SFXPROBE_READY", readyName}};
  bool delivered = false;
  std::string out;
  LaunchResult result = RunOnConsole(package, options, &out, [&](DWORD) {
    if (WaitForSingleObject(ready, 10000) != WAIT_OBJECT_0) return;
    delivered = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) &&
                WaitForSingleObject(ControlSeen, 5000) == WAIT_OBJECT_0;
  });
  CloseHandle(ready);
  EXPECT_TRUE(delivered) << "the probe did not start, or Ctrl+C did not reach this process";
  EXPECT_EQ(result.ExitCode, 1234567u) << DescribeResult(result);
  EXPECT_EQ(out, "line [] column 0\r\n");
  EXPECT_TRUE(result.Boxes.empty()) << DescribeResult(result);
  EXPECT_TRUE(ListTree(Tmp).empty());
}

}  // namespace
