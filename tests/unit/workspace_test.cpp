// The workspace name and directory creation, over the in-memory platform. Byte 0x81 is a lead
// byte of the double-byte code page these tests set up; 0x5C ("\") is a valid trail byte there.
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
    EXPECT_EQ(EndsWithBackslash(c.Path.c_str(), uint32_t(c.Path.size())), c.Ends);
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
    ASSERT_TRUE(ComposeWorkDir(c.Temp, c.Pid, out, sizeof out));
    EXPECT_STREQ(out, c.WorkDir);
  }
}

TEST_F(WorkspaceTest, ComposeWorkDirRefusesTooSmallBuffer) {
  const std::string expected = "C:\\Temp\\~sfx00000A2C\\";
  char out[64];
  EXPECT_TRUE(ComposeWorkDir("C:\\Temp", 0xA2C, out, uint32_t(expected.size() + 1)));
  EXPECT_EQ(out, expected);
  EXPECT_FALSE(ComposeWorkDir("C:\\Temp", 0xA2C, out, uint32_t(expected.size())));
  EXPECT_FALSE(ComposeWorkDir("C:\\Temp\\", 0xA2C, out, 8));
}

TEST_F(WorkspaceTest, EnsureDirectoryMakesMissingParentsOutermostFirst) {
  EXPECT_TRUE(EnsureDirectory("C:\\T\\a\\b\\c\\"));
  EXPECT_EQ(mem.MadeDirectories, (std::vector<std::string>{"C:\\T\\a", "C:\\T\\a\\b", "C:\\T\\a\\b\\c"}));
  EXPECT_EQ(mem.Count(MemOp::MakeDirectory), 3);
}

TEST_F(WorkspaceTest, EnsureDirectoryWithoutCalls) {
  const struct {
    const char* Path;
    int Queries;
  } cases[] = {{"C:\\T", 1}, {"C:\\T\\", 1}, {"C:", 0}, {"C:\\", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    mem.Log.clear();
    EXPECT_TRUE(EnsureDirectory(c.Path));
    EXPECT_EQ(mem.Trace({MemOp::GetAttributes, MemOp::MakeDirectory}), std::string(size_t(c.Queries), 'G'));
  }
}

TEST_F(WorkspaceTest, EnsureDirectoryStopsAtFailingParent) {
  mem.FailCall(MemOp::MakeDirectory, 1, 0);
  EXPECT_FALSE(EnsureDirectory("C:\\T\\a\\b\\c"));
  EXPECT_EQ(mem.Count(MemOp::MakeDirectory), 1);
  EXPECT_TRUE(mem.MadeDirectories.empty());
}

TEST_F(WorkspaceTest, EnsureDirectoryOverFileFails) {
  mem.Files["C:\\T\\f"] = MemFile();
  EXPECT_FALSE(EnsureDirectory("C:\\T\\f\\g"));
  EXPECT_TRUE(mem.MadeDirectories.empty());
}

TEST_F(WorkspaceTest, EnsureDirectoryRefusesOverlongPath) {
  EXPECT_FALSE(EnsureDirectory(("C:\\T\\" + std::string(MaxPathChars, 'x')).c_str()));
  EXPECT_TRUE(mem.Log.empty());
}

// A directory name whose last character ends in the byte 0x5C: that byte is no separator.
TEST_F(WorkspaceTest, EnsureDirectoryWithTrailByteBackslash) {
  EXPECT_TRUE(EnsureDirectory("C:\\T\\\x81\\\\x\x81\\"));
  EXPECT_EQ(mem.MadeDirectories, (std::vector<std::string>{"C:\\T\\\x81\\", "C:\\T\\\x81\\\\x\x81\\"}));
}

}  // namespace
