// Forwarding of the head's arguments: the command line split and RunParams.
#include <gtest/gtest.h>

#include <string>

#include "command_line.h"

namespace {

std::string Params(const std::string& commandLine) {
  Text params = Text();
  EXPECT_TRUE(BuildRunParams(commandLine.c_str(), ByteStep, &params));
  std::string result = TextZ(params);
  TextFree(&params);
  return result;
}

TEST(CommandLineTest, ArgumentsAfterTheProgramName) {
  // Q stands for a double quote in the second column as well, where it is easier to read.
  const struct {
    const char* Rest;
    const char* Params;
  } cases[] = {
      {"", ""},
      {"a b", " QaQ QbQ"},
      {"Qx yQ", " Qx yQ"},
      {"abQc dQe", " Qabc deQ"},
      {"a QQ b", " QaQ QbQ"},
      {"QQ a", " QaQ"},
      {"a QQ", " QaQ"},
      {"Qa b", " Qa bQ"},
      {"Q Q", " Q Q"},
      {"QC:\\dir\\Q", " QC:\\dir\\Q"},
      {"\\Qa\\Q", " Q\\a\\Q"},
      {"a\tb", " QaQ QbQ"},
      {"a     b   ", " QaQ QbQ"},
      {"\x01" "a\x1F" "b", " QaQ QbQ"},
      {"\x80\xFF Q\xE9 tQ", " Q\x80\xFFQ Q\xE9 tQ"},
  };
  auto quotes = [](std::string s) {
    for (char& c : s)
      if (c == 'Q') c = '"';
    return s;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rest);
    EXPECT_EQ(Params(quotes(std::string("prog.exe ") + c.Rest)), quotes(c.Params));
  }
}

TEST(CommandLineTest, ProgramNameIsOneTokenNeverForwarded) {
  EXPECT_EQ(Params("\"C:\\Program Files\\my setup.exe\" a"), " \"a\"");
  EXPECT_EQ(Params("\"prog\"a b"), " \"b\"");
  EXPECT_EQ(Params("prog.exe"), "");
}

}  // namespace
