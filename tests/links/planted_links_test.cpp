// The head among links planted by someone else, run for real under Wine; planted_links.sh makes
// the links from the Unix side and checks afterwards that nothing they lead to changed.
//
// Environment: SFX_LINKS_PLANTED (a temporary folder where every name ~sfx00000000 to
// ~sfx00003FFC is a folder holding a link "data" to SFX_LINKS_VICTIM), SFX_LINKS_VICTIM
// (someone else's folder: x.txt, ro.txt, keep\), SFX_LINKS_HOLD (the drive letter of a file
// system where the run is held at the open of "two.txt" while links "data" and "lnk" to the
// victim's folder are planted in the workspace) or SFX_LINKS_HOLD_WHY (why there is none).
#include <stdlib.h>

#include "e2e_fixture.h"

namespace {

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

std::string Entry(const std::string& name, const std::string& data) {
  RawEntry entry;
  entry.Name = name;
  entry.Data = data;
  return EncodeEntry(entry);
}

const std::string VictimText = "someone else's";

// The entries of a folder, links not followed: name and attributes.
std::vector<std::pair<std::string, DWORD>> EntriesOf(const std::string& dir) {
  std::vector<std::pair<std::string, DWORD>> entries;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") entries.emplace_back(name, found.dwFileAttributes);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  std::sort(entries.begin(), entries.end());
  return entries;
}

class PlantedLinksTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    Victim = Env("SFX_LINKS_VICTIM");
    ASSERT_FALSE(Victim.empty()) << "run through planted_links.sh";
    ASSERT_EQ(ReadFileBytes(Victim + "\\x.txt"), VictimText);
  }
  std::string Victim;
};

// Every name the process id could give is taken by a folder whose "data" leads elsewhere. The
// run goes on in a folder of its own: its "data\x.txt" is the package's, the victim's x.txt is
// untouched, and the workspace goes at the end. (The script compares every planted folder and
// the victim's folder with how they were.)
TEST_F(PlantedLinksTest, EveryProcessIdTakenByAFolderWithALink) {
  const std::string planted = Env("SFX_LINKS_PLANTED");
  ASSERT_FALSE(planted.empty());
  ASSERT_EQ(EntriesOf(planted + "\\~sfx00000010"), (std::vector<std::pair<std::string, DWORD>>{
                                                       {"data", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT}}))
      << "Wine shows a link to a folder as a reparse point";
  std::string package =
      WritePackage(Entry("data\\x.txt", "the package's") + EncodeEntry(ProbeEntryNamed("run.exe")) + Terminator());
  LaunchOptions options;
  options.Temp = planted;
  options.Environment = {{"SFXPROBE_EXIT", "7"}};
  LaunchResult result = Run(package, options);
  ASSERT_LE(result.ProcessId, 0x3FFCu) << "the process id is beyond the planted names";
  EXPECT_EQ(result.ExitCode, 7u) << DescribeResult(result);
  EXPECT_TRUE(result.Boxes.empty()) << DescribeResult(result);

  ProbeReport report = ReadReport();
  ASSERT_TRUE(report.Found);
  EXPECT_NE(report.WorkingDirectory, WorkspaceOf(result.ProcessId, planted));
  EXPECT_EQ(report.WorkingDirectory.compare(0, planted.size() + 5, planted + "\\~sfx"), 0) << report.WorkingDirectory;
  const ProbeEntry* ours = report.Find("data\\x.txt");
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->Size, 13u);
  EXPECT_EQ(ReadFileBytes(Victim + "\\x.txt"), VictimText);
  EXPECT_EQ(GetFileAttributesA(report.WorkingDirectory.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Links planted in the workspace itself during the extraction, at the open of the second file:
// "data" and "lnk" lead to the victim's folder. The third entry, "data\x.txt", is not written
// over the victim's file (the name exists and this run did not make it: 80, the run ends); the
// clean-up deletes the run's own two files, neither deletes through "data" nor enters "data" or
// "lnk", and leaves both links, and so the workspace, in place. (The script checks the victim's
// folder, the workspace's Unix mode at the hold and what is left.)
TEST_F(PlantedLinksTest, LinksPlantedDuringExtractionAreNotFollowed) {
  const std::string letter = Env("SFX_LINKS_HOLD");
  if (letter.empty()) GTEST_SKIP() << Env("SFX_LINKS_HOLD_WHY");
  const std::string drive = letter + ":\\";
  std::string package = WritePackage(Entry("one.txt", "1") + Entry("two.txt", "2") + Entry("data\\x.txt", "ours") +
                                     EncodeEntry(ProbeEntryNamed("run.exe")) + Terminator());
  LaunchOptions options;
  options.Temp = drive;
  LaunchResult result = Run(package, options);
  std::string workspace = WorkspaceOf(result.ProcessId, letter + ":");
  EXPECT_EQ(result.ExitCode, 0xFFFFFFFFu);
  ASSERT_EQ(result.Boxes.size(), 1u) << DescribeResult(result);
  EXPECT_EQ(result.Boxes[0].Text, workspace + "\\data\\x.txt\r\n\r\nFile exists");  // Wine's text for 80
  EXPECT_FALSE(ReadReport().Found);

  EXPECT_EQ(ReadFileBytes(Victim + "\\x.txt"), VictimText);
  EXPECT_NE(GetFileAttributesA((Victim + "\\keep").c_str()), INVALID_FILE_ATTRIBUTES);
  const DWORD link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  EXPECT_EQ(EntriesOf(workspace), (std::vector<std::pair<std::string, DWORD>>{{"data", link}, {"lnk", link}}));
}

}  // namespace
