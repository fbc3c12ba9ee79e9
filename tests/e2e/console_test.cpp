// The console head: a command-line tool packed with it behaves as the tool itself. The caller's
// standard handles (files and pipes) reach the run file, its exit code comes through whole,
// failures are one line on standard error with exit code -1 and never a message box, and
// nothing is left in the temporary folder.
#include <string.h>

#include <thread>

#include "e2e_fixture.h"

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

}  // namespace
