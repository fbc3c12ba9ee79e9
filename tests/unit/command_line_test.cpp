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
      {"QC:\\dir\\Q", " QC:\\dir\\\\Q"},
      {"\\Qa\\Q", " Q\\a\\\\Q"},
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

// The started program reads its arguments by the C runtime's rule: 2n backslashes before a quote
// give n backslashes and end the argument, backslashes anywhere else are literal.
TEST(CommandLineTest, BackslashesEndingAnArgumentAreDoubled) {
  const struct {
    const char* Rest;
    const char* Params;
  } cases[] = {
      {"a\\", " \"a\\\\\""},
      {"a\\\\", " \"a\\\\\\\\\""},
      {"a\\\\\\", " \"a\\\\\\\\\\\\\""},
      {"a\\b", " \"a\\b\""},
      {"\\\\server\\share", " \"\\\\server\\share\""},
      {"\\", " \"\\\\\""},
      {"\\\\\\", " \"\\\\\\\\\\\\\""},
      {"\"C:\\Program Files\\App\\\"", " \"C:\\Program Files\\App\\\\\""},
      {"/D=C:\\x\\ last", " \"/D=C:\\x\\\\\" \"last\""},
      {"\"a\\\"b", " \"a\\b\""},  // the quoted run joins: the backslash is inside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rest);
    EXPECT_EQ(Params(std::string("prog.exe ") + c.Rest), c.Params);
  }
}

// Code page 932: 0x81..0x9F and 0xE0..0xFC lead a double-byte character, whose trail byte may be
// 0x5C. Such a trail byte ending an argument is no backslash and is not doubled.
const char* ShiftJisStep(const char* p) {
  uint8_t c = uint8_t(*p);
  if (!c) return p;
  if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && p[1]) return p + 2;
  return p + 1;
}

TEST(CommandLineTest, TrailByteThatLooksLikeABackslashIsNotDoubled) {
  const struct {
    const char* Rest;
    const char* Params;
  } cases[] = {
      {"\x95\x5C", " \"\x95\x5C\""},
      {"a\x95\x5C b", " \"a\x95\x5C\" \"b\""},
      {"a\x95\x5C\\", " \"a\x95\x5C\\\\\""},
      {"\\\x95\x5C", " \"\\\x95\x5C\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rest);
    Text params = Text();
    ASSERT_TRUE(BuildRunParams((std::string("prog.exe ") + c.Rest).c_str(), ShiftJisStep, &params));
    EXPECT_EQ(std::string(TextZ(params)), c.Params);
    TextFree(&params);
  }
}

TEST(CommandLineTest, ProgramNameIsOneTokenNeverForwarded) {
  EXPECT_EQ(Params("\"C:\\Program Files\\my setup.exe\" a"), " \"a\"");
  EXPECT_EQ(Params("\"prog\"a b"), " \"b\"");
  EXPECT_EQ(Params("prog.exe"), "");
}

}  // namespace
