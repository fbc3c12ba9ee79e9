// How the console head starts its run file: the kind by extension and the command line.
#include <gtest/gtest.h>

#include <string>

#include "console_command.h"

namespace {

TEST(ConsoleCommandTest, RunFileKindOf) {
  const struct {
    const char* Path;
    RunFileKind Kind;
  } cases[] = {
      {"C:\\T\\~sfx00000A2C\\tool.exe", RunProgram},
      {"C:\\T\\~sfx00000A2C\\bin\\TOOL.EXE", RunProgram},
      {"C:\\T\\~sfx00000A2C\\old.Com", RunProgram},
      {"C:\\T\\~sfx00000A2C\\run.bat", RunBatch},
      {"C:\\T\\~sfx00000A2C\\run.CMD", RunBatch},
      {"C:\\T\\~sfx00000A2C\\readme.txt", RunOther},
      {"C:\\T\\~sfx00000A2C\\setup.msi", RunOther},
      {"C:\\T\\~sfx00000A2C\\tool.exe.txt", RunOther},  // the last extension counts
      {"C:\\T\\~sfx00000A2C\\run.bat2", RunOther},
      {"C:\\T\\~sfx00000A2C\\exe", RunOther},
      {"C:\\T\\~sfx00000A2C\\dir.exe\\tool", RunOther},  // a folder's extension is none
      {"C:\\T\\~sfx00000A2C\\.exe", RunProgram},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(RunFileKindOf(c.Path), c.Kind);
  }
}

TEST(ConsoleCommandTest, ConsoleCommandLine) {
  const char Cmd[] = "C:\\Windows\\system32\\cmd.exe";
  const struct {
    RunFileKind Kind;
    const char* Path;
    const char* Params;
    const char* CommandLine;
  } cases[] = {
      {RunProgram, "C:\\T\\w\\tool.exe", "", "\"C:\\T\\w\\tool.exe\""},
      {RunProgram, "C:\\T\\w\\my tool.exe", " \"a\" \"b c\"", "\"C:\\T\\w\\my tool.exe\" \"a\" \"b c\""},
      // Everything between the first and the last quote is the interpreter's command, unchanged.
      {RunBatch, "C:\\T\\w\\run.bat", "", "\"C:\\Windows\\system32\\cmd.exe\" /s /c \"\"C:\\T\\w\\run.bat\"\""},
      {RunBatch, "C:\\T\\w\\my run.cmd", " \"a&b\" \"x\"",
       "\"C:\\Windows\\system32\\cmd.exe\" /s /c \"\"C:\\T\\w\\my run.cmd\" \"a&b\" \"x\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CommandLine);
    Text out = {};
    ASSERT_TRUE(ConsoleCommandLine(c.Kind, c.Path, c.Params, Cmd, &out));
    EXPECT_EQ(std::string(TextZ(out)), c.CommandLine);
    TextFree(&out);
  }
}

}  // namespace
