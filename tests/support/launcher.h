// Starting a package under test on the Windows side and watching it: message boxes are read and
// dismissed, the full 32-bit exit code is kept, and a hung run is killed with its whole tree.
#ifndef TESTS_SUPPORT_LAUNCHER_H
#define TESTS_SUPPORT_LAUNCHER_H

#include <windows.h>

#include <stdint.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct LaunchOptions {
  std::string Program;    // Windows path of the package; the launcher puts it in double quotes
  std::string Arguments;  // appended verbatim right after the closing quote (start with a blank)
  std::string Temp;       // TMP and TEMP of the package; empty: inherited
  std::vector<std::pair<std::string, std::string>> Environment;  // further variables to set
  std::string WorkingDirectory;                                   // empty: the launcher's own
  // Program, Arguments, Temp, Environment and WorkingDirectory are UTF-8 and the package is
  // started through the wide calls: names that the ANSI code page cannot spell.
  bool Utf8 = false;
  // The window station and desktop to start on ("station\desktop"); empty: the launcher's own.
  // Message boxes on another station are not seen (Boxes stays empty there).
  std::string Desktop;
  DWORD TimeoutMs = 30000;
  // Standard handles of the package, inherited (they must be inheritable); all three null: none
  // given, the launcher's own way.
  HANDLE StdInput = nullptr, StdOutput = nullptr, StdError = nullptr;
  DWORD CreationFlags = 0;  // added to CREATE_SUSPENDED
  // Runs while a message box is up, before OK is pressed.
  std::function<void(HWND box, DWORD processId)> OnMessageBox;
  // Runs once the package's process exists, before its first instruction (it is started
  // suspended): its id, and so the name of its workspace, is known then.
  std::function<void(DWORD processId)> OnStarted;
};

struct MessageBoxSeen {
  std::string Caption;
  std::string Text;  // the text of the box's static control (id 0xFFFF)
  DWORD ProcessId;
};

struct LaunchResult {
  DWORD StartError = 0;  // CreateProcess failed with this code; nothing else holds then
  DWORD ProcessId = 0;
  bool TimedOut = false;  // the tree was killed after TimeoutMs
  uint32_t ExitCode = 0;
  std::vector<MessageBoxSeen> Boxes;  // in the order they came up
};

// Starts the package, presses OK on every message box of its process tree and waits for it.
LaunchResult RunPackage(const LaunchOptions& options);

// Everything below dir (hidden and system entries too), as paths relative to dir; directories
// end with "\". Empty when dir is empty or missing.
std::vector<std::string> ListTree(const std::string& dir);
// The same for a UTF-8 path, read through the wide calls; the paths are UTF-8 too.
std::vector<std::string> ListTreeUtf8(const std::string& dir);

// UTF-8 and UTF-16, both ways.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// Removes dir and everything below it, names the ANSI code page cannot spell included, clearing
// attributes first. Best effort.
void RemoveTree(const std::string& dir);

// A new, empty folder named prefix and this process's id below the temporary folder, with a
// trailing backslash; "" when it cannot be made.
std::string MakeFreshFolder(const char* prefix);

// A readable account of a result, for test failures and the command-line tool.
std::string DescribeResult(const LaunchResult& result);

#endif
