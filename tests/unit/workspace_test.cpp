// The workspace: its name, its creation as a new private folder, directory creation, and its
// removal (listed files, then the tree), over the in-memory platform, where links can be planted.
// Byte 0x81 is a lead byte of the double-byte code page these tests set up; 0x5C ("\") is a
// valid trail byte there.
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mem_test.h"
#include "workspace.h"

namespace {

class WorkspaceTest : public MemTest {
 protected:
  WorkspaceTest() {
    mem.LeadBytes = {0x81};
    mem.AddDirectoryTree("C:\\T");
  }
};

TEST_F(WorkspaceTest, EndsWithBackslash) {
  const struct {
    std::string Path;
    bool Ends;
  } cases[] = {
      {"", false},
      {"\\", true},
      {"C:\\T\\", true},
      {"C:\\T", false},
      {"C:\\\x81\\", false},         // the trail byte of one character
      {"C:\\\x81\x81\\", true},      // lead and trail, then a backslash of its own
      {"C:\\\x81\\\\", true},        // double-byte character, then a backslash
      {"C:\\\x81", false},           // a lead byte at the very end stands alone
      {"\x81\\x\\", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(EndsWithBackslash(&fs, c.Path.c_str(), uint32_t(c.Path.size())), c.Ends);
  }
}

TEST_F(WorkspaceTest, ComposeWorkDir) {
  const struct {
    const char* Temp;
    uint32_t Pid;
    const char* WorkDir;
  } cases[] = {
      {"C:\\Temp", 0xA2C, "C:\\Temp\\~sfx00000A2C\\"},
      {"C:\\Temp\\", 0xA2C, "C:\\Temp\\~sfx00000A2C\\"},
      {"C:\\Temp\\", 28, "C:\\Temp\\~sfx0000001C\\"},
      {"C:\\Temp\\", 0xFEDCBA98, "C:\\Temp\\~sfxFEDCBA98\\"},
      {"C:\\\x81\\", 1, "C:\\\x81\\\\~sfx00000001\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Temp);
    char out[WorkDirCap];
    ASSERT_TRUE(ComposeWorkDir(&fs, c.Temp, c.Pid, out, sizeof out));
    EXPECT_STREQ(out, c.WorkDir);
  }
}

TEST_F(WorkspaceTest, ComposeWorkDirRefusesTooSmallBuffer) {
  const std::string expected = "C:\\Temp\\~sfx00000A2C\\";
  char out[64];
  EXPECT_TRUE(ComposeWorkDir(&fs, "C:\\Temp", 0xA2C, out, uint32_t(expected.size() + 1)));
  EXPECT_EQ(out, expected);
  EXPECT_FALSE(ComposeWorkDir(&fs, "C:\\Temp", 0xA2C, out, uint32_t(expected.size())));
  EXPECT_FALSE(ComposeWorkDir(&fs, "C:\\Temp\\", 0xA2C, out, 8));
}

TEST_F(WorkspaceTest, EnsureDirectoryMakesMissingParentsOutermostFirst) {
  EXPECT_TRUE(EnsureDirectory(&fs, "C:\\T\\a\\b\\c\\"));
  EXPECT_EQ(mem.MadeDirectories, (std::vector<std::string>{"C:\\T\\a", "C:\\T\\a\\b", "C:\\T\\a\\b\\c"}));
  EXPECT_EQ(mem.Count(MemOp::MakeDirectory), 3);
}

TEST_F(WorkspaceTest, EnsureDirectoryWithoutCalls) {
  const struct {
    const char* Path;
    int Queries;
  } cases[] = {{"C:\\T", 1}, {"C:\\T\\", 1}, {"C:\\T\\\\", 1}, {"C:", 0}, {"C:\\", 0},
               {"C:\\T\\a:", 1}};  // a stream's name, no folder
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    mem.Log.clear();
    EXPECT_TRUE(EnsureDirectory(&fs, c.Path));
    EXPECT_EQ(mem.Trace({MemOp::GetAttributes, MemOp::MakeDirectory}), std::string(size_t(c.Queries), 'G'));
  }
}

TEST_F(WorkspaceTest, EnsureDirectoryStopsAtFailingParent) {
  mem.FailCall(MemOp::MakeDirectory, 1, 0);
  EXPECT_FALSE(EnsureDirectory(&fs, "C:\\T\\a\\b\\c"));
  EXPECT_EQ(mem.Count(MemOp::MakeDirectory), 1);
  EXPECT_TRUE(mem.MadeDirectories.empty());
}

TEST_F(WorkspaceTest, EnsureDirectoryOverFileFails) {
  mem.Files["C:\\T\\f"] = MemFile();
  EXPECT_FALSE(EnsureDirectory(&fs, "C:\\T\\f\\g"));
  EXPECT_TRUE(mem.MadeDirectories.empty());
}

TEST_F(WorkspaceTest, EnsureDirectoryRefusesOverlongPath) {
  EXPECT_FALSE(EnsureDirectory(&fs, ("C:\\T\\" + std::string(MaxPathChars, 'x')).c_str()));
  EXPECT_TRUE(mem.Log.empty());
}

// A directory name whose last character ends in the byte 0x5C: that byte is no separator.
TEST_F(WorkspaceTest, EnsureDirectoryWithTrailByteBackslash) {
  EXPECT_TRUE(EnsureDirectory(&fs, "C:\\T\\\x81\\\\x\x81\\"));
  EXPECT_EQ(mem.MadeDirectories, (std::vector<std::string>{"C:\\T\\\x81\\", "C:\\T\\\x81\\\\x\x81\\"}));
}

const std::string Temp = "C:\\T";
const std::string PidName = "C:\\T\\~sfx00000A2C";
const uint32_t Pid = 0xA2C;
const uint32_t Seed = 0x5EED1234;

std::map<std::string, std::string> Contents(const MemPlatform& m) {
  std::map<std::string, std::string> contents;
  for (const auto& f : m.Files) contents[f.first] = f.second.Bytes;
  return contents;
}

bool HasWorkspaceShape(const std::string& path) {
  const std::string prefix = "C:\\T\\~sfx";
  if (path.size() != prefix.size() + 8 || path.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < path.size(); ++i)
    if (!((path[i] >= '0' && path[i] <= '9') || (path[i] >= 'A' && path[i] <= 'F'))) return false;
  return true;
}

TEST_F(WorkspaceTest, FreshWorkspaceIsNamedAfterTheProcess) {
  char out[WorkDirCap];
  EXPECT_EQ(CreateWorkspace(&fs, "C:\\T\\", Pid, Seed, out, sizeof out), 0u);
  EXPECT_EQ(std::string(out), PidName + "\\");
  EXPECT_EQ(mem.PrivateDirectories, std::vector<std::string>{PidName});
  EXPECT_TRUE(mem.MadeDirectories.empty());
  EXPECT_EQ(mem.Trace({MemOp::MakeDirectory, MemOp::MakePrivateDirectory}), "V");
}

// The folders above the temporary folder are made as before (not private); the workspace is.
TEST_F(WorkspaceTest, MissingTemporaryFolderIsMadeFirst) {
  char out[WorkDirCap];
  EXPECT_EQ(CreateWorkspace(&fs, "C:\\T\\new\\tmp", 28, Seed, out, sizeof out), 0u);
  EXPECT_STREQ(out, "C:\\T\\new\\tmp\\~sfx0000001C\\");
  EXPECT_EQ(mem.MadeDirectories, (std::vector<std::string>{"C:\\T\\new", "C:\\T\\new\\tmp"}));
  EXPECT_EQ(mem.PrivateDirectories, std::vector<std::string>{"C:\\T\\new\\tmp\\~sfx0000001C"});
}

// Whatever holds the process's name already, the run makes a folder of its own next to it and
// touches nothing of what was there: no call names anything below the taken name.
TEST_F(WorkspaceTest, TakenNameIsNeverUsed) {
  const struct {
    const char* Label;
    std::function<void(MemPlatform&)> Plant;
  } cases[] = {
      {"stale folder with a file",
       [](MemPlatform& m) {
         m.AddDirectoryTree(PidName + "\\sub");
         m.Files[PidName + "\\sub\\old.txt"].Bytes = "stale";
       }},
      {"file", [](MemPlatform& m) { m.Files[PidName].Bytes = "a file"; }},
      {"folder link to someone else's folder",
       [](MemPlatform& m) {
         m.AddDirectoryTree("C:\\V");
         m.Files["C:\\V\\x.txt"].Bytes = "victim";
         m.AddLink(PidName, "C:\\V");
       }},
      {"link to nothing", [](MemPlatform& m) { m.AddLink(PidName, "C:\\nowhere"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    mem = MemPlatform();
    mem.AddDirectoryTree(Temp);
    c.Plant(mem);
    const auto files = Contents(mem);
    const auto dirs = mem.Directories;
    const auto links = mem.Links;
    char out[WorkDirCap];
    ASSERT_EQ(CreateWorkspace(&fs, Temp.c_str(), Pid, Seed, out, sizeof out), 0u);
    std::string made = out;
    ASSERT_EQ(made.back(), '\\');
    made.pop_back();
    EXPECT_TRUE(HasWorkspaceShape(made)) << made;
    EXPECT_NE(made, PidName);
    EXPECT_EQ(mem.PrivateDirectories, std::vector<std::string>{made});
    EXPECT_EQ(mem.Trace({MemOp::MakePrivateDirectory}), "VV");
    for (const MemCall& call : mem.Log) EXPECT_EQ(call.Path.find(PidName + "\\"), std::string::npos) << call.Path;
    EXPECT_EQ(Contents(mem), files);
    std::set<std::string> dirsAfter = dirs;
    dirsAfter.insert(made);
    EXPECT_EQ(mem.Directories, dirsAfter);
    EXPECT_EQ(mem.Links.size(), links.size());
  }
}

// Names after the process id's come from the seed: all of the workspace's shape, distinct from
// each other and from the first, and different for another seed.
TEST_F(WorkspaceTest, LaterNamesComeFromTheSeed) {
  std::set<uint32_t> numbers, others;
  EXPECT_EQ(WorkspaceNumber(Pid, Seed, 0), Pid);
  for (uint32_t attempt = 0; attempt < WorkspaceAttempts; ++attempt) {
    numbers.insert(WorkspaceNumber(Pid, Seed, attempt));
    if (attempt > 0) others.insert(WorkspaceNumber(Pid, Seed + 1, attempt));
  }
  EXPECT_EQ(numbers.size(), size_t(WorkspaceAttempts));
  for (uint32_t n : others) EXPECT_EQ(numbers.count(n), 0u) << n;
  // The process id plays no part after the first name.
  EXPECT_EQ(WorkspaceNumber(1, Seed, 5), WorkspaceNumber(2, Seed, 5));
}

// Every name taken (or the system saying so for each): a bounded number of tries, then the last
// name tried, without its trailing backslash, with the system's code; nothing is made.
TEST_F(WorkspaceTest, EveryNameTakenEndsWithTheLastName) {
  for (uint32_t code : {ErrorAlreadyExists, ErrorFileExists}) {
    SCOPED_TRACE(code);
    mem = MemPlatform();
    mem.AddDirectoryTree(Temp);
    for (int n = 1; n <= 100; ++n) mem.FailCall(MemOp::MakePrivateDirectory, n, code);
    char out[WorkDirCap];
    EXPECT_EQ(CreateWorkspace(&fs, Temp.c_str(), Pid, Seed, out, sizeof out), code);
    EXPECT_EQ(mem.Count(MemOp::MakePrivateDirectory), int(WorkspaceAttempts));
    EXPECT_EQ(std::string(out), mem.Log.back().Path);
    EXPECT_TRUE(HasWorkspaceShape(out)) << out;
    EXPECT_NE(std::string(out), PidName);
    EXPECT_EQ(mem.Directories, std::set<std::string>({"C:", Temp}));
  }
}

// Any failure but a taken name ends at the first name: a temporary folder that cannot be made
// (below a file), one that refuses (read-only), a descriptor that cannot be made.
TEST_F(WorkspaceTest, OtherFailuresEndAtOnce) {
  const struct {
    const char* Label;
    std::string Temp;
    std::function<void(MemPlatform&)> Prepare;
    uint32_t Code;
    std::string Named;
  } cases[] = {
      {"temporary folder below a file", "C:\\T\\file\\tmp",
       [](MemPlatform& m) { m.Files["C:\\T\\file"].Bytes = "x"; }, MemErrorPathNotFound,
       "C:\\T\\file\\tmp\\~sfx00000A2C"},
      {"read-only temporary folder", Temp, [](MemPlatform& m) { m.FailCall(MemOp::MakePrivateDirectory, 1, 19); },
       19, PidName},
      {"no descriptor", Temp, [](MemPlatform& m) { m.FailCall(MemOp::MakePrivateDirectory, 1, 1337); }, 1337,
       PidName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    mem = MemPlatform();
    mem.AddDirectoryTree(Temp);
    c.Prepare(mem);
    char out[WorkDirCap];
    EXPECT_EQ(CreateWorkspace(&fs, c.Temp.c_str(), Pid, Seed, out, sizeof out), c.Code);
    EXPECT_EQ(std::string(out), c.Named);
    EXPECT_EQ(mem.Count(MemOp::MakePrivateDirectory), 1);
    EXPECT_TRUE(mem.PrivateDirectories.empty());
  }
}

TEST_F(WorkspaceTest, WorkspaceNameTooLongForTheBuffer) {
  char out[18];  // "C:\\T\\~sfx00000A2C\\" takes 19 bytes
  EXPECT_EQ(CreateWorkspace(&fs, "C:\\T\\", Pid, Seed, out, sizeof out), ErrorFilenameExcedRange);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(mem.Count(MemOp::MakePrivateDirectory), 0);
}

TEST(WorkspaceSddl, ComposedForTheUser) {
  const char* sid = "S-1-5-21-1004336348-1177238915-682003330-1001";
  const std::string expected =
      "D:P(A;OICI;FA;;;S-1-5-21-1004336348-1177238915-682003330-1001)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  char out[SddlCap];
  ASSERT_TRUE(ComposeWorkspaceSddl(sid, out, sizeof out));
  EXPECT_EQ(std::string(out), expected);
  EXPECT_TRUE(ComposeWorkspaceSddl("S-1-5-18", out, sizeof out));
  EXPECT_STREQ(out, "D:P(A;OICI;FA;;;S-1-5-18)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
  // Exactly the room needed, and one byte less.
  EXPECT_TRUE(ComposeWorkspaceSddl(sid, out, uint32_t(expected.size() + 1)));
  EXPECT_FALSE(ComposeWorkspaceSddl(sid, out, uint32_t(expected.size())));
  EXPECT_STREQ(out, "");
  // The longest SID: 15 sub-authorities of 10 digits, a 48-bit authority.
  std::string longest = "S-1-281474976710655";
  for (int i = 0; i < 15; ++i) longest += "-4294967295";
  EXPECT_TRUE(ComposeWorkspaceSddl(longest.c_str(), out, sizeof out));
}

// Only a SID in its text form goes in: nothing that could end the entry and add another.
TEST(WorkspaceSddl, RefusesWhatIsNoSid) {
  for (const char* sid : {"", "S-1-", "S-1", "s-1-5-18", "WD", "S-1-5-18)(A;OICI;FA;;;WD", "S-1-5-18 ",
                          "S-1-5-x"}) {
    SCOPED_TRACE(sid);
    char out[SddlCap] = "junk";
    EXPECT_FALSE(ComposeWorkspaceSddl(sid, out, sizeof out));
    EXPECT_STREQ(out, "");
  }
}

const std::string Work = "C:\\T\\~sfx00000A2C\\";

std::string ListOf(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names) list += (n.compare(0, 3, "C:\\") == 0 ? n : Work + n) + "\r";
  return list;
}

// The clean-up of the listed files. Someone else's folder C:\V (x.txt, y.txt) must survive
// whatever link the workspace holds.
TEST_F(WorkspaceTest, DeleteListedFiles) {
  const struct {
    const char* Label;
    std::function<void(MemPlatform&)> Plant;  // after the listed files were made
    std::vector<std::string> Listed;
    std::vector<std::string> Left;  // files below the workspace afterwards
  } cases[] = {
      {"plain files", [](MemPlatform&) {}, {"a.txt", "d\\b.txt", "d\\e\\c.txt"}, {}},
      {"a file listed twice, one missing", [](MemPlatform& m) { m.Files.erase(Work + "a.txt"); },
       {"a.txt", "d\\b.txt", "d\\b.txt", "nothing.txt"}, {"d\\e\\c.txt"}},
      {"a folder replaced by a link",
       [](MemPlatform& m) {
         m.Files.erase(Work + "d\\b.txt");
         m.Files.erase(Work + "d\\e\\c.txt");
         m.Directories.erase(Work + "d\\e");
         m.Directories.erase(Work + "d");
         m.AddLink(Work + "d", "C:\\V");
       },
       {"a.txt", "d\\x.txt", "d\\y.txt"}, {}},
      {"a link reached with a forward slash",
       [](MemPlatform& m) { m.AddLink(Work + "lnk", "C:\\V"); }, {"a.txt", "lnk/x.txt", "lnk\\y.txt"},
       {"d\\b.txt", "d\\e\\c.txt"}},
      {"a link deeper down",
       [](MemPlatform& m) {
         m.AddDirectoryTree(Work + "d\\e");
         m.AddLink(Work + "d\\e\\lnk", "C:\\");
       },
       {"d\\b.txt", "d\\e\\lnk\\V\\x.txt", "d\\e\\c.txt"}, {"a.txt"}},
      {"the listed file is a link",
       [](MemPlatform& m) {
         m.Files.erase(Work + "a.txt");
         m.AddLink(Work + "a.txt", "C:\\V\\x.txt", false);
       },
       {"a.txt", "d\\b.txt"}, {"d\\e\\c.txt"}},
      {"the listed name is a folder now",
       [](MemPlatform& m) {
         m.Files.erase(Work + "a.txt");
         m.AddDirectoryTree(Work + "a.txt");
       },
       {"a.txt"}, {"d\\b.txt", "d\\e\\c.txt"}},
      {"a path outside the workspace", [](MemPlatform&) {}, {"C:\\V\\x.txt", "a.txt"},
       {"d\\b.txt", "d\\e\\c.txt"}},
      // Longer than the workspace path: its folders would pass the link checks.
      {"a longer path outside the workspace",
       [](MemPlatform& m) {
         m.AddDirectoryTree("C:\\V\\deeper\\folder");
         m.Files["C:\\V\\deeper\\folder\\victim.txt"].Bytes = "victim";
       },
       {"C:\\V\\deeper\\folder\\victim.txt", "a.txt"}, {"d\\b.txt", "d\\e\\c.txt"}},
      // "a!" sorts before "a\": the folder a shares its first characters with the folder
      // checked before it, but is another folder, a link here.
      {"a link next to a folder it is the start of",
       [](MemPlatform& m) {
         m.AddDirectoryTree(Work + "a!");
         m.Files[Work + "a!\\f.txt"].Bytes = "ours";
         m.Files["C:\\V\\g.txt"].Bytes = "victim";
         m.AddLink(Work + "a", "C:\\V");
       },
       {"a!\\f.txt", "a\\g.txt"}, {"a.txt", "d\\b.txt", "d\\e\\c.txt"}},
      {"the workspace replaced by a link",
       [](MemPlatform& m) {
         m.Files.clear();
         m.Files["C:\\V\\x.txt"].Bytes = "victim";
         m.Files["C:\\V\\y.txt"].Bytes = "victim";
         for (auto it = m.Directories.begin(); it != m.Directories.end();)
           it = it->compare(0, Work.size() - 1, Work.substr(0, Work.size() - 1)) == 0 ? m.Directories.erase(it) : ++it;
         m.AddLink(Work, "C:\\V");
       },
       {"x.txt", "y.txt"}, {}},
      {"a file still open stays", [](MemPlatform& m) { m.Files[Work + "a.txt"].Open = true; },
       {"a.txt", "d\\b.txt"}, {"a.txt", "d\\e\\c.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    mem = MemPlatform();
    mem.AddDirectoryTree("C:\\V");
    mem.Files["C:\\V\\x.txt"].Bytes = "victim";
    mem.Files["C:\\V\\y.txt"].Bytes = "victim";
    mem.AddDirectoryTree(Work + "d\\e");
    for (const char* name : {"a.txt", "d\\b.txt", "d\\e\\c.txt"}) mem.Files[Work + name].Bytes = "ours";
    c.Plant(mem);
    const size_t links = mem.Links.size();
    const std::string list = ListOf(c.Listed);
    DeleteListedFiles(&fs, list.data(), uint32_t(list.size()), Work.c_str());
    std::vector<std::string> left;
    for (const auto& f : mem.Files)
      if (f.first.compare(0, Work.size(), Work) == 0) left.push_back(f.first.substr(Work.size()));
    EXPECT_EQ(left, c.Left);
    EXPECT_EQ(mem.Links.size(), links);
    ASSERT_NE(mem.File("C:\\V\\x.txt"), nullptr);
    ASSERT_NE(mem.File("C:\\V\\y.txt"), nullptr);
    EXPECT_EQ(mem.File("C:\\V\\x.txt")->Attributes, 0x20u);
    for (const std::string& removed : mem.Removed) EXPECT_EQ(removed.compare(0, Work.size(), Work), 0) << removed;
    for (const MemCall& call : mem.Log) {
      EXPECT_NE(call.Op, MemOp::RemoveEmptyDirectory);
      EXPECT_NE(call.Op, MemOp::SetAttributes) << call.Path;  // no file here is read-only
    }
  }
}

// Read-only, hidden and system files lose those attributes first; others are deleted as they
// are. Every folder is checked once for a run of files in it, and each file's attributes once.
TEST_F(WorkspaceTest, DeleteListedFilesCalls) {
  mem.AddDirectoryTree(Work + "a\\b\\c");
  mem.AddDirectoryTree(Work + "d");
  const std::vector<std::pair<std::string, uint32_t>> files = {
      {"1.txt", 0x20}, {"a\\1.txt", 0x21}, {"a\\2.txt", 0x22}, {"a\\b\\c\\1.txt", 0x24},
      {"a\\b\\c\\2.txt", 0x80}, {"d\\1.txt", 0x20}, {"d\\2.txt", 0x27}};
  std::vector<std::string> names;
  for (const auto& f : files) {
    mem.Files[Work + f.first].Attributes = f.second;
    names.push_back(f.first);
  }
  const std::string list = ListOf(names);
  DeleteListedFiles(&fs, list.data(), uint32_t(list.size()), Work.c_str());
  EXPECT_TRUE(mem.Files.empty());
  std::vector<std::string> queried;
  for (const MemCall& call : mem.Log)
    if (call.Op == MemOp::GetAttributes) queried.push_back(call.Path.substr(Work.size() - 1));
  EXPECT_EQ(queried, (std::vector<std::string>{"", "\\1.txt", "\\a", "\\a\\1.txt", "\\a\\2.txt", "\\a\\b",
                                               "\\a\\b\\c", "\\a\\b\\c\\1.txt", "\\a\\b\\c\\2.txt", "\\d",
                                               "\\d\\1.txt", "\\d\\2.txt"}));
  EXPECT_EQ(mem.Trace({MemOp::SetAttributes, MemOp::RemoveFile}), "DADADADDDAD");
}

TEST_F(WorkspaceTest, DeleteListedFilesReadsNothingAfterTheLastCr) {
  mem.AddDirectoryTree(Work);
  mem.Files[Work + "a.txt"].Bytes = "x";
  mem.Files[Work + "b.txt"].Bytes = "x";
  const std::string list = Work + "a.txt\r" + Work + "b.txt";
  DeleteListedFiles(&fs, list.data(), uint32_t(list.size()), Work.c_str());
  EXPECT_EQ(mem.File(Work + "a.txt"), nullptr);
  EXPECT_NE(mem.File(Work + "b.txt"), nullptr);
  mem.Log.clear();
  DeleteListedFiles(&fs, nullptr, 0, Work.c_str());
  DeleteListedFiles(&fs, list.data(), uint32_t(list.size()), "");
  EXPECT_TRUE(mem.Log.empty());
  // A workspace given without its trailing backslash: a name that merely extends it is no path
  // below it.
  mem.Files["C:\\T\\~sfx00000A2Cx"].Bytes = "beside";
  const std::string beside = "C:\\T\\~sfx00000A2Cx\r" + Work + "b.txt\r";
  DeleteListedFiles(&fs, beside.data(), uint32_t(beside.size()), "C:\\T\\~sfx00000A2C");
  EXPECT_NE(mem.File("C:\\T\\~sfx00000A2Cx"), nullptr);
  EXPECT_EQ(mem.File(Work + "b.txt"), nullptr);
}

// The tree removal over links: a link below the workspace is never entered, changed or removed,
// and keeps the folders above it; the rest goes. A workspace that is a link is left whole.
TEST_F(WorkspaceTest, DeleteTreeLeavesLinksAlone) {
  const struct {
    const char* Label;
    std::function<void(MemPlatform&)> Plant;
    bool Removed;
    std::set<std::string> Left;  // below C:\T afterwards: folders and links
  } cases[] = {
      {"no link", [](MemPlatform&) {}, true, {}},
      {"a link at the top", [](MemPlatform& m) { m.AddLink(Work + "lnk", "C:\\V"); }, false,
       {"~sfx00000A2C", "~sfx00000A2C\\lnk"}},
      {"a link deeper down", [](MemPlatform& m) { m.AddLink(Work + "a\\b\\lnk", "C:\\V"); }, false,
       {"~sfx00000A2C", "~sfx00000A2C\\a", "~sfx00000A2C\\a\\b", "~sfx00000A2C\\a\\b\\lnk"}},
      {"a file link", [](MemPlatform& m) { m.AddLink(Work + "a\\f", "C:\\V\\x.txt", false); }, false,
       {"~sfx00000A2C", "~sfx00000A2C\\a", "~sfx00000A2C\\a\\f"}},
      {"the workspace is a link",
       [](MemPlatform& m) {
         for (const char* d : {"~sfx00000A2C\\a\\b", "~sfx00000A2C\\a", "~sfx00000A2C\\c", "~sfx00000A2C"})
           m.Directories.erase(std::string("C:\\T\\") + d);
         m.AddLink(Work, "C:\\V");
       },
       false, {"~sfx00000A2C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    mem = MemPlatform();
    mem.AddDirectoryTree("C:\\V\\empty");
    mem.DirectoryAttributes["C:\\V\\empty"] = AttributeReadOnly;
    mem.Files["C:\\V\\x.txt"].Bytes = "victim";
    mem.AddDirectoryTree(Work + "a\\b");
    mem.AddDirectoryTree(Work + "c");
    mem.DirectoryAttributes[Work + "a"] = AttributeReadOnly;
    c.Plant(mem);
    EXPECT_EQ(DeleteTree(&fs, Work.c_str()), c.Removed);
    std::set<std::string> left;
    for (const std::string& d : mem.Directories)
      if (d.compare(0, 5, "C:\\T\\") == 0) left.insert(d.substr(5));
    for (const auto& l : mem.Links) left.insert(l.first.substr(5));
    EXPECT_EQ(left, c.Left);
    // Someone else's folder: still there, its attributes and content as they were.
    EXPECT_EQ(mem.Directories.count("C:\\V\\empty"), 1u);
    EXPECT_EQ(mem.DirectoryAttributes["C:\\V\\empty"], AttributeReadOnly);
    EXPECT_NE(mem.File("C:\\V\\x.txt"), nullptr);
    for (const MemCall& call : mem.Log) {
      EXPECT_EQ(call.Path.find("lnk\\"), std::string::npos) << call.Path;
      if (call.Op != MemOp::GetAttributes && call.Op != MemOp::FindFirstEntry) {
        EXPECT_EQ(call.Path.find("lnk"), std::string::npos) << call.Path;
      }
    }
    EXPECT_TRUE(mem.Searches.empty());
    EXPECT_EQ(mem.Misuses, 0);
  }
}

// The run's clean-up over a clock of the test's own: a pause only moves the clock on. Removals
// that are in use are made again after pauses of 10, 20, 40, 80 and then 100 ms, for at most
// 2000 ms in all; anything else is not waited for. C:\V is someone else's folder.
struct FakeClock {
  uint32_t Start = 0;
  uint32_t Time = 0;
  int NowCalls = 0;
  std::vector<uint32_t> Pauses;
  std::function<void(MemPlatform&, uint32_t)> AfterPause;  // sees the time waited after each pause
  MemPlatform* Mem = nullptr;

  static uint32_t Now(void* context) {
    FakeClock* clock = static_cast<FakeClock*>(context);
    ++clock->NowCalls;
    return clock->Time;
  }
  static void Pause(void* context, uint32_t milliseconds) {
    FakeClock* clock = static_cast<FakeClock*>(context);
    clock->Pauses.push_back(milliseconds);
    clock->Time += milliseconds;
    if (clock->AfterPause) clock->AfterPause(*clock->Mem, clock->Time - clock->Start);
  }
};

// n pauses of ms each.
std::vector<uint32_t> Repeat(size_t n, uint32_t ms) { return std::vector<uint32_t>(n, ms); }
std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The workspace stays in use: its removal fails with code (until FreedAt clears the faults).
std::function<void(MemPlatform&)> WorkspaceBusy(uint32_t code) {
  return [code](MemPlatform& m) {
    for (int n = 1; n <= 1000; ++n) m.FailCall(MemOp::RemoveEmptyDirectory, n, code);
  };
}
std::function<void(MemPlatform&, uint32_t)> FreedAt(uint32_t at) {
  return [at](MemPlatform& m, uint32_t now) {
    if (now < at) return;
    m.Faults.clear();
    for (auto& f : m.Files) f.second.Open = false;
  };
}

TEST_F(WorkspaceTest, CleanUpWaitsOnlyForWhatIsInUse) {
  const std::vector<uint32_t> Whole = Join({10, 20, 40, 80}, Join(Repeat(18, 100), {50}));  // 2000 ms
  const struct {
    const char* Label;
    std::function<void(MemPlatform&)> Plant;
    std::function<void(MemPlatform&, uint32_t)> AfterPause;
    std::vector<uint32_t> Pauses;
    bool Removed;
    std::set<std::string> Left;  // below the workspace afterwards, the workspace itself as ""
  } cases[] = {
      {"nothing in use", [](MemPlatform&) {}, nullptr, {}, true, {}},
      {"a listed file open for 100 ms", [](MemPlatform& m) { m.Files[Work + "d\\b.txt"].Open = true; },
       FreedAt(100), {10, 20, 40, 80}, true, {}},
      {"the workspace someone's current directory for 400 ms", WorkspaceBusy(ErrorSharingViolation),
       FreedAt(400), Join({10, 20, 40, 80}, Repeat(3, 100)), true, {}},
      {"the workspace in use for good", WorkspaceBusy(ErrorSharingViolation), nullptr, Whole, false, {"", "d"}},
      {"a running image",
       [](MemPlatform& m) {
         m.FailCall(MemOp::RemoveFile, 2, ErrorAccessDenied);
         m.FailCall(MemOp::RemoveFile, 3, ErrorAccessDenied);
       },
       nullptr, {10, 20}, true, {}},
      {"a locked file", [](MemPlatform& m) { m.FailCall(MemOp::RemoveFile, 1, ErrorLockViolation); }, nullptr,
       {10}, true, {}},
      {"a deleted file that is still open",
       [](MemPlatform& m) { m.FailCall(MemOp::RemoveEmptyDirectory, 2, ErrorDirNotEmpty); }, nullptr, {10},
       true, {}},
      // One pause: the pass after it removes nothing more.
      {"a file the payload made", [](MemPlatform& m) { m.Files[Work + "d\\mine.txt"].Bytes = "theirs"; },
       nullptr, {10}, false, {"", "d", "d\\mine.txt"}},
      {"a link", [](MemPlatform& m) { m.AddLink(Work + "lnk", "C:\\V"); }, nullptr, {10}, false, {"", "lnk"}},
      {"a failure of another kind",
       [](MemPlatform& m) { m.FailCall(MemOp::RemoveEmptyDirectory, 2, 1117); },  // ERROR_IO_DEVICE
       nullptr, {}, false, {""}},
  };
  for (uint32_t start : {0u, 0xFFFFFF00u}) {  // the clock wraps during the wait
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Label) + " from " + std::to_string(start));
      mem = MemPlatform();
      mem.AddDirectoryTree("C:\\V");
      mem.Files["C:\\V\\x.txt"].Bytes = "victim";
      mem.AddDirectoryTree(Work + "d");
      for (const char* name : {"a.txt", "d\\b.txt"}) mem.Files[Work + name].Bytes = "ours";
      c.Plant(mem);
      FakeClock fake;
      fake.Start = fake.Time = start;
      fake.AfterPause = c.AfterPause;
      fake.Mem = &mem;
      const CleanUpClock clock = {&fake, FakeClock::Now, FakeClock::Pause};
      const std::string list = ListOf({"a.txt", "d\\b.txt"});
      EXPECT_EQ(CleanUpWorkspace(&fs, &clock, list.data(), uint32_t(list.size()), Work.c_str()), c.Removed);
      EXPECT_EQ(fake.Pauses, c.Pauses);
      if (c.Pauses.empty() && c.Removed) {
        EXPECT_EQ(fake.NowCalls, 0);
      }
      std::set<std::string> left;
      const std::string top = Work.substr(0, Work.size() - 1);
      for (const std::string& d : mem.Directories)
        if (d.compare(0, top.size(), top) == 0) left.insert(d.size() == top.size() ? "" : d.substr(Work.size()));
      for (const auto& f : mem.Files)
        if (f.first.compare(0, Work.size(), Work) == 0) left.insert(f.first.substr(Work.size()));
      for (const auto& l : mem.Links) left.insert(l.first.substr(Work.size()));
      EXPECT_EQ(left, c.Left);
      ASSERT_NE(mem.File("C:\\V\\x.txt"), nullptr);
      EXPECT_EQ(mem.Directories.count("C:\\V"), 1u);
      for (const std::string& removed : mem.Removed) EXPECT_EQ(removed.compare(0, top.size(), top), 0) << removed;
    }
  }
}

// Without a workspace only the list is walked, once.
TEST_F(WorkspaceTest, CleanUpWithoutWorkspace) {
  FakeClock fake;
  const CleanUpClock clock = {&fake, FakeClock::Now, FakeClock::Pause};
  mem.AddDirectoryTree(Work);
  mem.Files[Work + "a.txt"].Open = true;
  const std::string list = ListOf({"a.txt"});
  EXPECT_FALSE(CleanUpWorkspace(&fs, &clock, list.data(), uint32_t(list.size()), ""));
  EXPECT_TRUE(fake.Pauses.empty());
  EXPECT_TRUE(mem.Log.empty());
}

}  // namespace
