// The workspace against a hostile temporary folder and a hostile neighbour, run for real: a name
// taken before the run starts is never used, the workspace's access list read back while the run
// file runs grants nothing to anyone else, and a package that another process holds without read
// sharing is reported with the system's code for that.
#include "e2e_fixture.h"

#include <aclapi.h>
#include <sddl.h>

#include <set>

namespace {

std::string Entry(const std::string& name, const std::string& data) {
  RawEntry entry;
  entry.Name = name;
  entry.Data = data;
  return EncodeEntry(entry);
}

// The SID of this process's user in its text form: the package runs as the same user.
std::string UserSid() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  union {
    TOKEN_USER User;
    BYTE Bytes[128];
  } user;
  DWORD size;
  BOOL ok = GetTokenInformation(token, TokenUser, &user, sizeof user, &size);
  CloseHandle(token);
  char* text = nullptr;
  if (!ok || !ConvertSidToStringSidA(user.User.User.Sid, &text)) return "";
  std::string sid = text;
  LocalFree(text);
  return sid;
}

struct Ace {
  std::string Type, Flags, Rights, Sid;
};

// The entries of an access list in the descriptor language ("D:P(A;OICI;FA;;;SY)...").
std::vector<Ace> AcesOf(const std::string& sddl) {
  std::vector<Ace> aces;
  for (size_t open = sddl.find('('); open != std::string::npos; open = sddl.find('(', open + 1)) {
    size_t close = sddl.find(')', open);
    if (close == std::string::npos) break;
    std::vector<std::string> fields;
    std::string body = sddl.substr(open + 1, close - open - 1);
    for (size_t from = 0;;) {
      size_t semi = body.find(';', from);
      fields.push_back(body.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
      if (semi == std::string::npos) break;
      from = semi + 1;
    }
    if (fields.size() == 6) aces.push_back({fields[0], fields[1], fields[2], fields[5]});
  }
  return aces;
}

// How a folder's access list reads back, as the probe reads its working directory's.
std::string AccessListOf(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return "";
  char* text = nullptr;
  std::string result;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr))
    result = text;
  LocalFree(text);
  LocalFree(descriptor);
  return result;
}

// Whatever stands where the run's first workspace name would go, planted between the start of
// the process and its first instruction, is left as it was; the run takes a new folder of the
// same shape beside it and extracts into that alone.
struct TakenRow {
  const char* Name;
  std::vector<std::string> Plant;  // below the workspace name; "" is the name itself as a file
};

const TakenRow TakenRows[] = {
    {"TakenByAFile", {""}},
    {"TakenByAStaleFolder", {"stale.txt", "x.txt", "sub\\old.txt"}},
    {"TakenByAnEmptyFolder", {"sub\\"}},
};

void PrintTo(const TakenRow& row, std::ostream* out) { *out << row.Name; }

class TakenNameTest : public E2eTest, public ::testing::WithParamInterface<TakenRow> {};

TEST_P(TakenNameTest, RunTakesAFolderOfItsOwn) {
  const TakenRow& row = GetParam();
  std::string package = WritePackage(Entry("x.txt", "ours") + EncodeEntry(ProbeEntryNamed("run.exe")) + Terminator());
  std::string planted;
  std::vector<std::string> plantedTree;
  LaunchOptions options;
  options.Environment = {{"SFXPROBE_EXIT", "0x1234"}};
  options.OnStarted = [&](DWORD pid) {
    planted = WorkspaceOf(pid);
    for (const std::string& name : row.Plant) {
      if (name.empty()) {
        ASSERT_TRUE(WriteFileBytes(planted, "planted"));
        continue;
      }
      CreateDirectoryA(planted.c_str(), nullptr);
      size_t cut = name.rfind('\\');
      if (cut != std::string::npos) CreateDirectoryA((planted + "\\" + name.substr(0, cut)).c_str(), nullptr);
      if (name.back() != '\\') {
        ASSERT_TRUE(WriteFileBytes(planted + "\\" + name, "planted"));
      }
    }
    plantedTree = ListTree(Tmp);
  };
  LaunchResult result = Run(package, options);
  EXPECT_EQ(result.ExitCode, 0x1234u) << DescribeResult(result);
  EXPECT_TRUE(result.Boxes.empty()) << DescribeResult(result);

  ProbeReport report = ReadReport();
  ASSERT_TRUE(report.Found);
  const std::string prefix = Tmp + "\\~sfx";
  ASSERT_EQ(report.WorkingDirectory.size(), prefix.size() + 8) << report.WorkingDirectory;
  EXPECT_EQ(report.WorkingDirectory.compare(0, prefix.size(), prefix), 0) << report.WorkingDirectory;
  EXPECT_EQ(report.WorkingDirectory.find_first_not_of("0123456789ABCDEF", prefix.size()), std::string::npos);
  EXPECT_NE(report.WorkingDirectory, planted);
  std::vector<std::string> seen;
  for (const ProbeEntry& entry : report.Entries) seen.push_back(entry.Path);
  EXPECT_EQ(seen, (std::vector<std::string>{"run.exe", "x.txt"}));

  // Only what was planted is left, as it was.
  EXPECT_EQ(ListTree(Tmp), plantedTree);
  for (const std::string& name : row.Plant)
    if (name.empty() || name.back() != '\\') {
      EXPECT_EQ(ReadFileBytes(name.empty() ? planted : planted + "\\" + name), "planted") << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TakenNameTest, ::testing::ValuesIn(TakenRows),
                         [](const ::testing::TestParamInfo<TakenRow>& info) { return info.param.Name; });

// While the run file runs, its working directory (the workspace) reads back with entries for the
// user and the system's own accounts only: nothing for Everyone or any other group. A folder
// made with an entry for Everyone reads back with it, so the reading can tell them apart.
// Wine quirk: Wine keeps only what its Unix mode can hold: the entries for the user and SYSTEM;
// on Windows the list is also protected ("D:P") and holds the Administrators' entry.
TEST_F(E2eTest, WorkspaceIsPrivateWhileTheRunFileRuns) {
  const std::string user = UserSid();
  ASSERT_FALSE(user.empty());
  std::string package = WritePackage(EncodeEntry(ProbeEntryNamed("run.exe")) + Terminator());
  LaunchOptions options;
  options.Environment = {{"SFXPROBE_EXIT", "0"}};
  LaunchResult result = Run(package, options);
  EXPECT_EQ(result.ExitCode, 0u) << DescribeResult(result);
  ProbeReport report = ReadReport();
  ASSERT_TRUE(report.Found);
  EXPECT_EQ(report.WorkingDirectory, WorkspaceOf(result.ProcessId));
  ASSERT_EQ(report.AccessList.compare(0, 2, "D:"), 0) << report.AccessList;

  const std::set<std::string> allowed = {user, "SY", "BA", "S-1-5-18", "S-1-5-32-544"};
  bool userFull = false;
  for (const Ace& ace : AcesOf(report.AccessList)) {
    EXPECT_TRUE(allowed.count(ace.Sid)) << ace.Sid << " in " << report.AccessList;
    EXPECT_EQ(ace.Type, "A") << report.AccessList;
    if (ace.Sid == user && ace.Rights == "FA" && ace.Flags.find("OI") != std::string::npos &&
        ace.Flags.find("CI") != std::string::npos)
      userFull = true;
  }
  EXPECT_TRUE(userFull) << report.AccessList;
  EXPECT_TRUE(ListTree(Tmp).empty());

  // The control: a folder that grants Everyone access reads back with that entry.
  PSECURITY_DESCRIPTOR open = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;OICI;FA;;;WD)", SDDL_REVISION_1, &open,
                                                                   nullptr));
  SECURITY_ATTRIBUTES security = {sizeof security, open, FALSE};
  const std::string control = CaseDir + "open";
  ASSERT_TRUE(CreateDirectoryA(control.c_str(), &security));
  LocalFree(open);
  bool everyone = false;
  for (const Ace& ace : AcesOf(AccessListOf(control))) everyone = everyone || ace.Sid == "WD";
  EXPECT_TRUE(everyone) << AccessListOf(control);
}

// Another process holds the package open without read sharing from before the head's first
// instruction: the head cannot open its own file and says so with the system's code (32).
TEST_F(E2eTest, HostFileHeldWithoutReadSharing) {
  std::string package = WritePackage(EncodeEntry(ProbeEntryNamed("run.exe")) + Terminator());
  HANDLE held = INVALID_HANDLE_VALUE;
  LaunchOptions options;
  options.OnStarted = [&](DWORD) {
    held = CreateFileA(package.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  LaunchResult result = Run(package, options);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << "the package could not be held: " << GetLastError();
  CloseHandle(held);
  EXPECT_EQ(result.ExitCode, 0xFFFFFFFFu);
  ASSERT_EQ(result.Boxes.size(), 1u) << DescribeResult(result);
  EXPECT_EQ(result.Boxes[0].Text, package + "\r\n\r\nSharing violation");  // Wine's text for 32
  EXPECT_TRUE(ListTree(Tmp).empty());
  EXPECT_FALSE(ReadReport().Found);
}

}  // namespace
