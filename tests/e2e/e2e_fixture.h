// The fixture of the end-to-end tests: real joined packages run under Wine through the
// Windows-side launcher, with payload_probe.exe as the flagged file.
#ifndef TESTS_E2E_E2E_FIXTURE_H
#define TESTS_E2E_E2E_FIXTURE_H

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "archive_bytes.h"
#include "launcher.h"

// What payload_probe.exe saw, read back from its report.
struct ProbeEntry {
  std::string Path;  // below the working directory, "\" separated
  uint32_t Size;
  uint32_t DosDateTime;  // local time
  uint64_t UtcFileTime;
  uint32_t Attributes;
};
struct ProbeReport {
  bool Found = false;
  std::string CommandLine;
  std::vector<std::string> Argv;   // the C runtime's arguments after the program's name
  std::vector<std::string> ArgvW;  // CommandLineToArgvW's, the same way
  std::string WorkingDirectory;
  std::string AccessList;           // the working directory's, in the descriptor language
  std::vector<ProbeEntry> Entries;  // sorted by path
  const ProbeEntry* Find(const std::string& path) const;
};

class E2eTest : public ::testing::Test {
 public:
  // A folder of this process below the Windows temporary folder, with copies of the head and
  // the probe; the head's bytes up to where its sections' raw data ends.
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  static std::string Root;        // ends with "\"
  static std::string HeadPath;    // the head, copied into Root
  static std::string HeadBytes;   // the head cut where an archive is appended
  static std::string ProbeBytes;  // payload_probe.exe
  static std::string ConsoleHeadBytes;   // the console head, cut the same way
  static std::string ConsoleProbeBytes;  // console_probe.exe

 protected:
  void SetUp() override;
  void TearDown() override;

  // HeadBytes + archive, written to CaseDir + name; returns the path.
  std::string WritePackage(const std::string& archive, const std::string& name = "pkg.exe");
  // Runs a package with TMP and TEMP at Tmp (unless options.Temp is set) and the probe's report
  // going to ReportPath.
  LaunchResult Run(const std::string& package, LaunchOptions options = LaunchOptions());
  ProbeReport ReadReport() const;
  // Where a run with that process id makes its workspace (no trailing backslash).
  std::string WorkspaceOf(DWORD processId, const std::string& temp = std::string()) const;

  std::string CaseDir;     // empty folder of this case, ends with "\"
  std::string Tmp;         // CaseDir + "tmp", made; no trailing backslash
  std::string ReportPath;  // CaseDir + "report.txt"
};

// A flagged entry holding the probe.
RawEntry ProbeEntryNamed(const std::string& name);

// Files in a folder that the test itself cannot open exclusively (still open somewhere).
std::vector<std::string> FilesStillOpen(const std::string& dir);

// "Z:\..." for a path of the Unix side.
std::string WindowsPathOf(const std::string& unixPath);

// The major version of the Wine the tests run under (wine_get_version), 0 on Windows.
int WineMajorVersion();

#endif
