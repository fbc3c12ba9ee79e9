/*
 * Provides the end-to-end fixture. Once per suite, it makes a fresh folder, copies the head into
 * it, and keeps the probes' bytes and both heads' bytes cut where their section data ends. SetUp
 * then gives each case its own folder with a tmp subfolder and a report path, and asserts that
 * Root was set by SetUpTestSuite first. Run points the package at tmp and passes the probe the
 * report path through SFXPROBE_REPORT, and ReadReport parses that tab-separated report afterwards.
 */
#include "e2e_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

std::string E2eTest::Root;
std::string E2eTest::HeadPath;
std::string E2eTest::HeadBytes;
std::string E2eTest::ProbeBytes;
std::string E2eTest::ConsoleHeadBytes;
std::string E2eTest::ConsoleProbeBytes;

namespace {

// Little-endian read; reading past the end gives 0, so a truncated file yields a zero section
// count or end instead of a crash.
uint32_t U32At(const std::string& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
// Masks U32At, so it also gives 0 when fewer than four bytes remain at at, even if two would do.
uint32_t U16At(const std::string& b, size_t at) { return U32At(b, at) & 0xFFFF; }

// Where the raw data of the PE sections ends: the end of the section reaching furthest.
size_t SectionDataEnd(const std::string& pe) {
  // Offset 60 holds the PE header's offset; the section count sits at +6 and the optional header's
  // size at +20, and the table follows the 24 bytes of signature and file header.
  size_t header = U32At(pe, 60);
  size_t sections = U16At(pe, header + 6);
  size_t table = header + 24 + U16At(pe, header + 20);
  size_t end = 0;
  for (size_t i = 0; i < sections; ++i) {
    // Each 40-byte entry has its raw size at +16 and its file pointer at +20; pointer 0x400 with
    // size 0x200 gives an end of 0x600.
    uint32_t size = U32At(pe, table + 40 * i + 16), pointer = U32At(pe, table + 40 * i + 20);
    // A section without raw data is skipped so its pointer cannot stretch the end.
    if (size) end = std::max<size_t>(end, size_t(pointer) + size);
  }
  return end;
}

// Characters other than letters, digits, dots and underscores become underscores, so
// "Rows/FailureTest" and "X/BareHead" give "Rows_FailureTest.X_BareHead".
std::string CaseName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (!isalnum(uint8_t(c)) && c != '.' && c != '_') c = '_';
  return name;
}

}  // namespace

int WineMajorVersion() {
  // Only Wine's ntdll exports this function; atoi keeps the leading digits, so "10.0" gives 10.
  FARPROC proc = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version");
  if (!proc) return 0;
  auto version = reinterpret_cast<const char* (*)()>(reinterpret_cast<void*>(proc));
  return atoi(version());
}

std::string WindowsPathOf(const std::string& unixPath) {
  // Relies on Wine's drive Z: mapping the Unix root.
  std::string path = "Z:" + unixPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

void E2eTest::SetUpTestSuite() {
  Root = MakeFreshFolder("sfxe2e");
  ASSERT_FALSE(Root.empty());
  HeadPath = Root + "sfxhead.exe";
  ASSERT_TRUE(CopyFileA(WindowsPathOf(SFX_HEAD_FILE).c_str(), HeadPath.c_str(), FALSE));
  std::string head = ReadFileBytes(HeadPath);
  size_t end = SectionDataEnd(head);
  // Zero means no section data or an unreadable header; an end past the file means the header
  // fields are off.
  ASSERT_TRUE(end > 0 && end <= head.size()) << "no section data in the head";
  // Whatever follows the last section is dropped so an appended archive starts right after the
  // section data.
  HeadBytes = head.substr(0, end);
  ProbeBytes = ReadFileBytes(WindowsPathOf(SFX_PROBE_FILE));
  ASSERT_FALSE(ProbeBytes.empty());
  std::string console = ReadFileBytes(WindowsPathOf(SFX_CONSOLE_HEAD_FILE));
  end = SectionDataEnd(console);
  ASSERT_TRUE(end > 0 && end <= console.size()) << "no section data in the console head";
  ConsoleHeadBytes = console.substr(0, end);
  ConsoleProbeBytes = ReadFileBytes(WindowsPathOf(SFX_CONSOLE_PROBE_FILE));
  ASSERT_FALSE(ConsoleProbeBytes.empty());
}

void E2eTest::TearDownTestSuite() { RemoveTree(Root); }

void E2eTest::SetUp() {
  ASSERT_FALSE(Root.empty());
  CaseDir = Root + CaseName() + "\\";
  // Clears a folder kept by an earlier failed run of this case, since CreateDirectoryA fails on an
  // existing one.
  RemoveTree(CaseDir);
  ASSERT_TRUE(CreateDirectoryA(CaseDir.c_str(), nullptr)) << CaseDir;
  Tmp = CaseDir + "tmp";
  ASSERT_TRUE(CreateDirectoryA(Tmp.c_str(), nullptr));
  ReportPath = CaseDir + "report.txt";
}

void E2eTest::TearDown() {
  if (!HasFailure()) RemoveTree(CaseDir);  // kept for a look after a failure
}

std::string E2eTest::WritePackage(const std::string& archive, const std::string& name) {
  std::string path = CaseDir + name;
  EXPECT_TRUE(WriteFileBytes(path, HeadBytes + archive)) << path;
  return path;
}

LaunchResult E2eTest::Run(const std::string& package, LaunchOptions options) {
  options.Program = package;
  if (options.Temp.empty()) options.Temp = Tmp;
  options.Environment.emplace_back("SFXPROBE_REPORT", ReportPath);
  LaunchResult result = RunPackage(options);
  EXPECT_EQ(result.StartError, 0u);
  EXPECT_FALSE(result.TimedOut) << DescribeResult(result);
  return result;
}

std::string E2eTest::WorkspaceOf(DWORD processId, const std::string& temp) const {
  char name[32];
  // Process id 0x1A4 gives "\~sfx000001A4"; the leading backslash is needed because Tmp has none
  // at its end.
  snprintf(name, sizeof name, "\\~sfx%08lX", processId);
  return (temp.empty() ? Tmp : temp) + name;
}

const ProbeEntry* ProbeReport::Find(const std::string& path) const {
  for (const auto& entry : Entries)
    if (entry.Path == path) return &entry;
  return nullptr;
}

ProbeReport E2eTest::ReadReport() const {
  ProbeReport report;
  std::string text = ReadFileBytes(ReportPath);
  // Found only says the file had content; a report without recognised lines still counts.
  report.Found = !text.empty();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> fields;
    // Splits at every tab and keeps empty fields, so "a\t\tb" gives three; lines with an unknown
    // key or the wrong field count are ignored below.
    for (size_t from = 0;;) {
      size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (fields[0] == "cmdline" && fields.size() == 2) {
      report.CommandLine = fields[1];
    } else if (fields[0] == "argv" && fields.size() == 2) {
      report.Argv.push_back(fields[1]);
    } else if (fields[0] == "argvw" && fields.size() == 2) {
      report.ArgvW.push_back(fields[1]);
    } else if (fields[0] == "cwd" && fields.size() == 2) {
      report.WorkingDirectory = fields[1];
    } else if (fields[0] == "dacl" && fields.size() == 2) {
      report.AccessList = fields[1];
    } else if (fields[0] == "entry" && fields.size() == 6) {
      // The size is decimal; the date, file time and attributes are hexadecimal.
      report.Entries.push_back(ProbeEntry{fields[1], uint32_t(strtoul(fields[2].c_str(), nullptr, 10)),
                                          uint32_t(strtoul(fields[3].c_str(), nullptr, 16)),
                                          strtoull(fields[4].c_str(), nullptr, 16),
                                          uint32_t(strtoul(fields[5].c_str(), nullptr, 16))});
    }
  }
  std::sort(report.Entries.begin(), report.Entries.end(),
            [](const ProbeEntry& a, const ProbeEntry& b) { return a.Path < b.Path; });
  return report;
}

RawEntry ProbeEntryNamed(const std::string& name) {
  RawEntry entry;
  entry.Name = name;
  entry.Data = E2eTest::ProbeBytes;
  entry.RunFlag = 1;
  return entry;
}

std::vector<std::string> FilesStillOpen(const std::string& dir) {
  std::vector<std::string> open;
  for (const std::string& name : ListTree(dir)) {
    // ListTree marks folders with a trailing backslash.
    if (name.back() == '\\') continue;
    // Share mode 0 asks for exclusive access, which fails while any other handle is open; any
    // other failure is reported the same way.
    HANDLE h = CreateFileA((dir + "\\" + name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
      open.push_back(name);
    else
      CloseHandle(h);
  }
  return open;
}
