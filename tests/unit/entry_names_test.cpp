// The name policy: which stored names the head writes below its workspace, and the first rule
// that each refused one breaks.
#include <gtest/gtest.h>

#include <string>

#include "entry_names.h"

namespace {

TEST(EntryNameTest, CheckEntryName) {
  const struct {
    std::string Name;
    EntryNameProblem Problem;
  } cases[] = {
      {"a", NameOk},
      {"a\\b.txt", NameOk},
      {"..a", NameOk},
      {"a..", NameOk},
      {"a.\\b. ", NameOk},
      {"console.txt", NameOk},
      {"nul_\\com10\\lpt", NameOk},
      {"conin", NameOk},
      {"com", NameOk},
      {"lpt\xB4", NameOk},  // only the superscripts 1, 2 and 3
      {".gitignore", NameOk},
      {"a\\\\b", NameOk},  // an empty component collapses
      {"\x80\xFF\\\xE9", NameOk},
      {"", NameEmpty},
      {"a\rb", NameControlCharacter},
      {"a\nb", NameControlCharacter},
      {"a\x01", NameControlCharacter},
      {"..", NameDotsAndBlanks},
      {"a\\..\\b", NameDotsAndBlanks},
      {"a/../b", NameDotsAndBlanks},
      {"..\\x", NameDotsAndBlanks},
      {"../x", NameDotsAndBlanks},
      {"a\\..", NameDotsAndBlanks},
      {"\\a", NameLeadingSeparator},
      {"/a", NameLeadingSeparator},
      // Dots and blanks only: ".." climbs, and trailing dots and blanks are trimmed.
      {".", NameDotsAndBlanks},
      {"a\\.\\b", NameDotsAndBlanks},
      {"a\\...\\b", NameDotsAndBlanks},
      {"a\\.. \\b", NameDotsAndBlanks},
      {" \\b", NameDotsAndBlanks},
      // Streams and drives.
      {"a:b", NameColon},
      {"c:\\x", NameColon},
      {"a\\b:", NameColon},
      // Devices, in any folder, any case, with an extension or trailing blanks.
      {"nul", NameDevice},
      {"NUL.txt", NameDevice},
      {"nul .txt", NameDevice},
      {"d\\Con", NameDevice},
      {"d/con", NameDevice},
      {"aux\\x", NameDevice},
      {"prn.tar.gz", NameDevice},
      {"COM1", NameDevice},
      {"lpt9.log", NameDevice},
      {"com0", NameDevice},
      {"LPT0", NameDevice},
      {"com\xB9", NameDevice},
      {"LPT\xB2.txt", NameDevice},
      {"com\xB3", NameDevice},
      {"CONIN$", NameDevice},
      {"conout$.x", NameDevice},
      // The first rule broken, from the left.
      {"nul\\a:b", NameDevice},
      {"a:b\\nul", NameColon},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CheckEntryName(c.Name.data(), int32_t(c.Name.size())), c.Problem);
    EXPECT_EQ(IsSafeEntryName(c.Name.data(), int32_t(c.Name.size())), c.Problem == NameOk);
  }
}

TEST(EntryNameTest, IsDeviceComponent) {
  for (const char* name : {"CON", "con.txt", "Nul .x", "com7", "LPT\xB9.log", "conout$"}) {
    EXPECT_TRUE(IsDeviceComponent(name, int32_t(std::char_traits<char>::length(name)))) << name;
  }
  for (const char* name : {"", "cons", "x.con", "com10", ".nul", "conout"}) {
    EXPECT_FALSE(IsDeviceComponent(name, int32_t(std::char_traits<char>::length(name)))) << name;
  }
}

TEST(EntryNameTest, LongestName) {
  EXPECT_EQ(std::string(ShortestWorkDir), "C:\\~sfx00000000\\");
  EXPECT_EQ(ShortestWorkDirChars, 16);
  EXPECT_EQ(MaxEntryNameChars, 243);
}

}  // namespace
