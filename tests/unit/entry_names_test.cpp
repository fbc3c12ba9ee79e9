// The name policy: which stored names the head writes below its workspace, and the first rule
// that each refused one breaks.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "entry_names.h"

namespace {

// A code page as the head's system reads it: its lead bytes, and the Unicode value (upper case)
// of the characters a row spells, pinned from Microsoft's tables of each code page. ASCII is
// ASCII; any other character is unknown (0).
struct CodePage {
  int Number;
  bool Lead[256];
  std::map<std::string, uint32_t> Characters;
};

bool PageLeadByte(const FileSystem* fs, uint8_t byte) { return static_cast<const CodePage*>(fs->Context)->Lead[byte]; }

uint32_t PageFold(const FileSystem* fs, const char* character, uint32_t length) {
  const CodePage* page = static_cast<const CodePage*>(fs->Context);
  if (length == 1 && uint8_t(character[0]) < 0x80)
    return character[0] >= 'a' && character[0] <= 'z' ? uint32_t(character[0] - 'a' + 'A') : uint8_t(character[0]);
  auto found = page->Characters.find(std::string(character, length));
  return found == page->Characters.end() ? 0 : found->second;
}

FileSystem NamesIn(const CodePage* page) {
  FileSystem fs = {};
  fs.Context = const_cast<CodePage*>(page);
  fs.IsLeadByte = PageLeadByte;
  fs.FoldCharacter = PageFold;
  return fs;
}

// No code page told: no lead bytes, and a byte beyond ASCII is the character of its number.
const FileSystem Bytes = [] {
  FileSystem fs = {};
  fs.IsLeadByte = [](const FileSystem*, uint8_t) { return false; };
  return fs;
}();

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
    EXPECT_EQ(CheckEntryName(&Bytes, c.Name.data(), int32_t(c.Name.size())), c.Problem);
    EXPECT_EQ(IsSafeEntryName(&Bytes, c.Name.data(), int32_t(c.Name.size())), c.Problem == NameOk);
  }
}

// COM and LPT with a superscript 1, 2 or 3 are devices wherever the system's code page spells
// one: a single byte in the Western pages, two bytes in 949. The same bytes in other code pages
// are other characters, or lead bytes, and name files.
TEST(EntryNameTest, SuperscriptDevicesAcrossCodePages) {
  auto range = [](CodePage page, int from, int to) {
    for (int b = from; b <= to; ++b) page.Lead[b] = true;
    return page;
  };
  const CodePage western = {1252, {}, {{"\xB9", 0xB9}, {"\xB2", 0xB2}, {"\xB3", 0xB3}, {"\xE9", 0xC9}}};
  const CodePage greek = {1253, {}, {{"\xB9", 0x389}, {"\xB2", 0xB2}, {"\xB3", 0xB3}}};
  const CodePage central = {1250, {}, {{"\xB9", 0x104}, {"\xB2", 0x2DB}, {"\xB3", 0x141}}};
  const CodePage cyrillic = {1251, {}, {{"\xB9", 0x2116}, {"\xB2", 0x406}, {"\xB3", 0x406}}};
  const CodePage thai = {874, {}, {{"\xB9", 0xE19}, {"\xB2", 0xE12}, {"\xB3", 0xE13}}};
  CodePage japanese = {932, {}, {{"\xB9", 0xFF79}, {"\xB2", 0xFF72}, {"\xB3", 0xFF73}, {"\x82\x50", 0xFF11}}};
  japanese = range(range(japanese, 0x81, 0x9F), 0xE0, 0xFC);
  const CodePage korean = range({949, {}, {{"\xA9\xF6", 0xB9}, {"\xA9\xF7", 0xB2}, {"\xA9\xF8", 0xB3},
                                          {"\xB9\xAE", 0xBB38}, {"\xA3\xB1", 0xFF11}}},
                                0x81, 0xFE);
  const CodePage chinese = range({936, {}, {{"\xB9\xB2", 0x5171}, {"\xA3\xB1", 0xFF11}}}, 0x81, 0xFE);
  const CodePage big5 = range({950, {}, {{"\xB2\xB3", 0x773E}, {"\xA2\xB0", 0xFF11}}}, 0x81, 0xFE);
  const struct {
    const CodePage* Page;
    std::string Name;
    EntryNameProblem Problem;
  } cases[] = {
      {&western, "COM\xB9", NameDevice},
      {&western, "lpt\xB2.txt", NameDevice},
      {&western, "d\\Com\xB3 .log", NameDevice},
      {&western, "com\xE9", NameOk},
      {&greek, "com\xB2", NameDevice},
      {&greek, "LPT\xB3.txt", NameDevice},
      {&greek, "com\xB9", NameOk},         // capital eta with tonos
      {&central, "com\xB9", NameOk},       // a with ogonek
      {&central, "lpt\xB3.txt", NameOk},   // l with stroke
      {&cyrillic, "COM\xB9", NameOk},      // numero sign
      {&cyrillic, "lpt\xB2", NameOk},      // Byelorussian-Ukrainian I
      {&thai, "com\xB9", NameOk},
      {&japanese, "COM\xB9", NameOk},      // half-width katakana ke
      {&japanese, "lpt\xB3.txt", NameOk},
      {&japanese, "com\x82\x50", NameOk}, // full-width digit one
      {&japanese, "com1", NameDevice},
      {&korean, "COM\xA9\xF6", NameDevice},
      {&korean, "lpt\xA9\xF7.txt", NameDevice},
      {&korean, "d\\com\xA9\xF8", NameDevice},
      {&korean, "LPT\xA9\xF6 ", NameDevice},
      {&korean, "com\xA9\xF6x", NameOk},
      {&korean, "com\xB9\xAE", NameOk},   // a hangul syllable led by 0xB9
      {&korean, "com\xA3\xB1", NameOk},   // full-width digit one
      {&korean, "com\xA9", NameOk},        // a lead byte alone
      {&korean, "com9", NameDevice},
      {&chinese, "com\xB9\xB2", NameOk},
      {&chinese, "lpt\xA3\xB1", NameOk},
      {&big5, "com\xB2\xB3", NameOk},
      {&big5, "LPT\xA2\xB0.txt", NameOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Page->Number) + " " + c.Name);
    FileSystem fs = NamesIn(c.Page);
    EXPECT_EQ(CheckEntryName(&fs, c.Name.data(), int32_t(c.Name.size())), c.Problem);
  }
}

TEST(EntryNameTest, IsDeviceComponent) {
  for (const char* name : {"CON", "con.txt", "Nul .x", "com7", "LPT\xB9.log", "conout$"}) {
    EXPECT_TRUE(IsDeviceComponent(&Bytes, name, int32_t(std::char_traits<char>::length(name)))) << name;
  }
  for (const char* name : {"", "cons", "x.con", "com10", ".nul", "conout"}) {
    EXPECT_FALSE(IsDeviceComponent(&Bytes, name, int32_t(std::char_traits<char>::length(name)))) << name;
  }
}

TEST(EntryNameTest, LongestName) {
  EXPECT_EQ(std::string(ShortestWorkDir), "C:\\~sfx00000000\\");
  EXPECT_EQ(ShortestWorkDirChars, 16);
  EXPECT_EQ(MaxEntryNameChars, 243);
}

}  // namespace
