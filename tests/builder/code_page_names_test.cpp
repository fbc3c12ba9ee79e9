// Names across code pages, as Windows takes them. Two names that differ only in the case of a
// letter of the code page (any letter Windows folds, not only ASCII and Latin-1 ones) are one name
// there: pack refuses them. list reads names in the code page it is told: where its characters
// end (a trail byte 0x5C separates nothing), which components Windows trims (only the last one a
// call names), and how long a folder path CreateDirectoryA takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_bytes.h"
#include "builder_fixture.h"

namespace {

struct CaseRow {
  int CodePage;
  const char* Upper;  // UTF-8
  const char* Lower;
};

// Letters whose two cases are both in the code page; Windows folds each pair to one name.
const CaseRow CaseRows[] = {
    {1250, "\xC5\xA0", "\xC5\xA1"},          // S with caron
    {1250, "\xC5\x81", "\xC5\x82"},          // L with stroke
    {1251, "\xD0\xAF", "\xD1\x8F"},          // ya
    {1251, "\xD0\x81", "\xD1\x91"},          // yo
    {1252, "\xC5\xBD", "\xC5\xBE"},          // Z with caron
    {1252, "\xC5\x92", "\xC5\x93"},          // OE
    {1252, "\xC3\x80", "\xC3\xA0"},          // A with grave (Latin-1)
    {1253, "\xCE\x91", "\xCE\xB1"},          // alpha
    {1254, "\xC4\x9E", "\xC4\x9F"},          // G with breve
    {1255, "A", "a"},
    {1256, "\xC5\x92", "\xC5\x93"},          // OE
    {1257, "\xC4\x80", "\xC4\x81"},          // A with macron
    {1258, "\xC4\x82", "\xC4\x83"},          // A with breve
    {932, "\xEF\xBC\xA1", "\xEF\xBD\x81"},   // full-width A
    {936, "\xCE\x91", "\xCE\xB1"},           // alpha
    {949, "\xD0\xAF", "\xD1\x8F"},           // ya
    {950, "\xEF\xBC\xA1", "\xEF\xBD\x81"},   // full-width A
};

#ifndef _WIN32
// Only a file system that tells the cases apart can hold both names as files.
TEST(CodePageNamesTest, PackRefusesNamesThatDifferOnlyInCase) {
  UseUtc();
  for (const CaseRow& row : CaseRows) {
    ScratchDir d;
    WriteFakeHead(d / "head.exe");
    MakeFile(d / "in/run.exe", "x");
    MakeFile(d / (std::string("in/") + row.Upper + ".txt"), "upper");
    MakeFile(d / (std::string("in/") + row.Lower + ".txt"), "lower");
    ProgramResult r = RunSfxbuild({"pack", "-o", d / "pkg.exe", "--run", "run.exe", "--head", d / "head.exe",
                                   "--codepage", std::to_string(row.CodePage), d / "in"});
    EXPECT_EQ(r.ExitCode, 1) << row.CodePage << " " << row.Upper << ": " << r.Err;
    EXPECT_NE(r.Err.find("differ only in case"), std::string::npos) << row.CodePage << ": " << r.Err;
    EXPECT_FALSE(fs::exists(d.Path() / "pkg.exe")) << row.CodePage;
  }
}

// The same names one by one, or one in a folder of the other's name in another case, pass.
TEST(CodePageNamesTest, PackTakesEachOfThemAlone) {
  UseUtc();
  for (const CaseRow& row : CaseRows) {
    ScratchDir d;
    WriteFakeHead(d / "head.exe");
    MakeFile(d / "in/run.exe", "x");
    MakeFile(d / (std::string("in/") + row.Upper + "/" + row.Upper + ".txt"), "upper");
    ProgramResult r = RunSfxbuild({"pack", "-o", d / "pkg.exe", "--run", "run.exe", "--head", d / "head.exe",
                                   "--codepage", std::to_string(row.CodePage), d / "in"});
    EXPECT_EQ(r.ExitCode, 0) << row.CodePage << " " << row.Upper << ": " << r.Err;
  }
}
#endif

struct ListRow {
  const char* What;
  std::vector<std::string> Names;  // stored, in archive order; the last is flagged
  int CodePage;                    // 0: no --codepage
  int Exit;
  const char* Keyword;             // in the error, or in the output when the exit is 0
};

TEST(CodePageNamesTest, ListReadsNamesAsWindowsDoes) {
  const std::string folder248 = std::string(232, 'f'), folder249 = std::string(233, 'f');
  const ListRow rows[] = {
      // 0x83 0x5C is one katakana character in 932: a folder of its own name, then f.txt.
      {"a trail byte 0x5C in a folder's name", {"\x83\x5C\\f.txt"}, 932, 0, "f.txt"},
      {"a trail byte 0x5C in a file's name", {"\x95\x5C.txt"}, 932, 0, "\x95\x5C.txt"},
      // Windows trims trailing dots and blanks only from the component a call names: the folder
      // "d " is made as "d", then "d \f" is not found.
      {"a folder ending in a blank", {"d \\f"}, 0, 1, "folder cannot be made"},
      {"a folder ending in a dot", {"e..\\g"}, 0, 1, "folder cannot be made"},
      {"a file ending in a dot", {"evil."}, 0, 0, "evil."},
      // Behind C:\~sfxXXXXXXXX\ (16 characters): a folder path of 248 characters is made, 249 not.
      {"a folder path of 248 characters", {folder248 + "\\x"}, 0, 0, "\n1 entry,"},
      {"a folder path of 249 characters", {folder249 + "\\x"}, 0, 1, "folder cannot be made"},
      // One name in two cases: the later replaces the earlier, as on Windows.
      {"a name in two cases, Cyrillic", {"\xDF.txt", "\xFF.txt"}, 1251, 0, "\n2 entries"},
      {"a name in two cases, full width", {"\x82\x60", "\x82\x81"}, 932, 0, "\n2 entries"},
  };
  ScratchDir d;
  WriteFakeHead(d / "head.exe");
  std::string head = ReadFileBytes(d / "head.exe");
  for (const ListRow& row : rows) {
    std::string bytes = head;
    for (size_t i = 0; i < row.Names.size(); ++i) {
      RawEntry e;
      e.Name = row.Names[i];
      e.Data = "data";
      e.RunFlag = i + 1 == row.Names.size() ? 1 : 0;
      bytes += EncodeEntry(e);
    }
    bytes += Terminator();
    ASSERT_TRUE(WriteFileBytes(d / "pkg.exe", bytes));
    std::vector<std::string> args = {"list"};
    if (row.CodePage) args.insert(args.end(), {"--codepage", std::to_string(row.CodePage)});
    args.push_back(d / "pkg.exe");
    ProgramResult r = RunSfxbuild(args);
    EXPECT_EQ(r.ExitCode, row.Exit) << row.What << ": " << r.Err;
    EXPECT_NE((row.Exit ? r.Err : r.Out).find(row.Keyword), std::string::npos) << row.What << ": " << r.Err << r.Out;
  }
}

}  // namespace
