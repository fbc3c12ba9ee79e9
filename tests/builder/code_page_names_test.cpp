// Names across code pages, as Windows takes them. Two names that differ only in the case of a
// letter of the code page (any letter Windows folds, not only ASCII and Latin-1 ones) are one name
// there: pack refuses them. list reads names in the code page it is told: where its characters
// end (a trail byte 0x5C separates nothing), which components Windows trims (only the last one a
// call names), and how long a folder path CreateDirectoryA takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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
#ifdef _WIN32
      {"a trail byte 0x5C in a file's name", {"\x95\x5C.txt"}, 932, 0, "\n1 entry,"},
#else
      {"a trail byte 0x5C in a file's name", {"\x95\x5C.txt"}, 932, 0, " \xE8\xA1\xA8.txt\n"},
#endif
      // Windows trims trailing dots and blanks only from the component a call names: the folder
      // "d " is made as "d", then "d \f" is not found.
      {"a folder ending in a blank", {"d \\f"}, 0, 1, "folder cannot be made"},
      {"a folder ending in a dot", {"e..\\g"}, 0, 1, "folder cannot be made"},
      {"a file ending in a dot", {"evil."}, 0, 0, " evil.\n"},
      // Without --codepage a byte beyond ASCII is no character: shown as its value.
      {"a byte beyond ASCII without a code page", {"caf\xE9.txt"}, 0, 0, " caf\\xE9.txt\n"},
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

// Names in every code page pack takes, in folders, come back from pack and extract as they were
// (diff -r clean), and list shows them as they were, decoded from the code page.
TEST(CodePageNamesTest, PackThenExtractGivesTheTreeBack) {
  UseUtc();
  const struct {
    int CodePage;
    std::vector<std::string> Files;  // UTF-8, "/" between folders
  } rows[] = {
      {874, {"\xE0\xB8\x82\xE0\xB9\x89\xE0\xB8\xAD\xE0\xB8\xA1\xE0\xB8\xB9\xE0\xB8\xA5/\xE0\xB8\x81\xE0\xB8\xB2\xE0\xB9\x81\xE0\xB8\x9F.txt"}},  // Thai
      {932, {"\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF/\xE6\xA6\x82\xE8\xA6\x81/\xE8\xA1\xA8.txt",  // data/summary/table (0x5C trail)
             "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88/\xEF\xBC\xA1.txt"}},                             // soft (0x5C trail)/full-width A
      {936, {"\xE6\x95\xB0\xE6\x8D\xAE/\xE6\x91\x98\xE8\xA6\x81/\xE5\x92\x96\xE5\x95\xA1.txt"}},
      {949, {"\xEB\x8D\xB0\xEC\x9D\xB4\xED\x84\xB0/\xEC\x9A\x94\xEC\x95\xBD/\xEC\xBB\xA4\xED\x94\xBC.txt"}},
      {950, {"\xE8\xB3\x87\xE6\x96\x99/\xE8\xA8\xB1\xE5\x8F\xAF.txt"}},  // data/permit (0x5C trail)
      {1250, {"Dane/\xC5\xBBycie/\xC5\xBA\xC5\xBA\xC4\x85\xC5\x82.txt"}},
      {1251, {"\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5/\xD0\xA0\xD0\xB5\xD0\xB7\xD1\x8E\xD0\xBC\xD0\xB5/\xD0\xBA\xD0\xB0\xD1\x84\xD0\xB5.txt"}},
      {1252, {"Donn\xC3\xA9" "es/R\xC3\xA9sum\xC3\xA9/caf\xC3\xA9.txt", "\xC5\x92uvre.txt"}},
      {1253, {"\xCE\x94\xCE\xB5\xCE\xB4\xCE\xBF\xCE\xBC\xCE\xAD\xCE\xBD\xCE\xB1/\xCE\xBA\xCE\xB1\xCF\x86\xCE\xAD\xCF\x82.txt"}},
      {1254, {"Veriler/\xC3\x96zet/\xC3\xA7" "ay\xC4\x9F\xC4\xB1.txt"}},
      {1255, {"\xD7\xA0\xD7\xAA\xD7\x95\xD7\xA0\xD7\x99\xD7\x9D/\xD7\xA7\xD7\xA4\xD7\x94.txt"}},
      {1256, {"\xD8\xA8\xD9\x8A\xD8\xA7\xD9\x86\xD8\xA7\xD8\xAA/\xD9\x82\xD9\x87\xD9\x88\xD8\xA9.txt"}},
      {1257, {"Dati/kafejn\xC4\xAB" "ca/\xC5\xA1\xC5\xAB.txt"}},
      {1258, {"T\xC3\xA2m/c\xC3\xA0 ph\xC3\xAA.txt"}},
#ifndef _WIN32
      // Stored as a letter and a combining mark, which iconv composes again.
      {1258, {"D\xE1\xBB\xAF li\xE1\xBB\x87u/x.txt"}},
#endif
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.CodePage);
    ScratchDir d;
    WriteFakeHead(d / "head.exe");
    MakeFile(d / "in/run.exe", "x");
    std::vector<std::string> expected = {"run.exe = x"};
    for (const std::string& file : row.Files) {
      fs::path path = fs::u8path(d / "in") / fs::u8path(file);
      fs::create_directories(path.parent_path());
      ASSERT_TRUE(WritePathBytes(path, file));
      for (size_t cut = file.find('/'); cut != std::string::npos; cut = file.find('/', cut + 1))
        expected.push_back(file.substr(0, cut + 1));
      expected.push_back(file + " = " + file);
    }
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    const std::string codePage = std::to_string(row.CodePage);
    ProgramResult r = RunSfxbuild({"pack", "-o", d / "pkg.exe", "--run", "run.exe", "--head", d / "head.exe",
                                   "--codepage", codePage, d / "in"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    r = RunSfxbuild({"list", "--codepage", codePage, d / "pkg.exe"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
#ifndef _WIN32
    // sfxbuild.exe shows names in the system's ANSI code page, where most of these are "?".
    for (const std::string& file : row.Files) {
      std::string shown = file;
      std::replace(shown.begin(), shown.end(), '/', '\\');
      EXPECT_NE(r.Out.find(" " + shown + "\n"), std::string::npos) << r.Out;
    }
#endif
    r = RunSfxbuild({"extract", "--codepage", codePage, d / "pkg.exe", d / "out"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Utf8TreeWithData(d.Path() / "out"), expected);
  }
}

// COM and LPT with a superscript 1, 2 or 3 are devices on Windows, which decides on the name's
// Unicode form: refused wherever the code page spells a superscript (one byte in the Western
// pages, two in 949), and taken where the same bytes are other characters or lead bytes.
struct DeviceRow {
  int CodePage;
  const char* Utf8;    // the name on disk
  const char* Stored;  // the same in the code page, from Microsoft's table
  bool Device;
};

const DeviceRow DeviceRows[] = {
    {1252, "COM\xC2\xB9", "COM\xB9", true},
    {1252, "lpt\xC2\xB2.txt", "lpt\xB2.txt", true},
    {1254, "com\xC2\xB3", "com\xB3", true},
    {1255, "LPT\xC2\xB9", "LPT\xB9", true},
    {1256, "com\xC2\xB2.log", "com\xB2.log", true},
    {1257, "lpt\xC2\xB3", "lpt\xB3", true},
    {1258, "COM\xC2\xB9", "COM\xB9", true},
    {1253, "com\xC2\xB2", "com\xB2", true},
    {949, "COM\xC2\xB9", "COM\xA9\xF6", true},
    {949, "lpt\xC2\xB2.txt", "lpt\xA9\xF7.txt", true},
    {949, "LPT\xC2\xB3", "LPT\xA9\xF8", true},
    {1253, "com\xCE\x89", "com\xB9", false},          // capital eta with tonos
    {1250, "com\xC4\x85", "com\xB9", false},          // a with ogonek
    {1251, "lpt\xD0\x86", "lpt\xB2", false},          // Byelorussian-Ukrainian I
    {874, "com\xE0\xB8\x99", "com\xB9", false},       // Thai no nu
    {932, "COM\xEF\xBD\xB9", "COM\xB9", false},       // half-width katakana ke
    {936, "com\xE5\x85\xB1", "com\xB9\xB2", false},   // a Han character led by 0xB9
    {949, "com\xEB\xAC\xB8", "com\xB9\xAE", false},   // a hangul syllable led by 0xB9
    {950, "com\xE7\x9C\xBE", "com\xB2\xB3", false},   // a Han character led by 0xB2
};

TEST(CodePageNamesTest, PackRefusesSuperscriptDevicesInEveryCodePage) {
  for (const DeviceRow& row : DeviceRows) {
    ScratchDir d;
    WriteFakeHead(d / "head.exe");
    MakeFile(d / "in/run.exe", "x");
    std::ofstream(d.Path() / "in" / fs::u8path(row.Utf8)) << "device?";
    ProgramResult r = RunSfxbuild({"pack", "-o", d / "pkg.exe", "--run", "run.exe", "--head", d / "head.exe",
                                   "--codepage", std::to_string(row.CodePage), d / "in"});
    std::string what = std::to_string(row.CodePage) + " " + row.Stored;
    if (row.Device) {
      EXPECT_EQ(r.ExitCode, 1) << what;
      EXPECT_NE(r.Err.find("uses a reserved device name"), std::string::npos) << what << ": " << r.Err;
      EXPECT_FALSE(fs::exists(d.Path() / "pkg.exe")) << what;
    } else {
      EXPECT_EQ(r.ExitCode, 0) << what << ": " << r.Err;
      EXPECT_NE(ReadFileBytes(d / "pkg.exe").find(std::string(row.Stored) + "device?"), std::string::npos) << what;
    }
  }
}

TEST(CodePageNamesTest, ListRefusesSuperscriptDevicesInEveryCodePage) {
  ScratchDir d;
  WriteFakeHead(d / "head.exe");
  std::string head = ReadFileBytes(d / "head.exe");
  for (const DeviceRow& row : DeviceRows) {
    RawEntry device, run;
    device.Name = row.Stored;
    device.Data = "device?";
    run.Name = "run.exe";
    run.Data = "x";
    run.RunFlag = 1;
    ASSERT_TRUE(WriteFileBytes(d / "pkg.exe", head + EncodeEntry(device) + EncodeEntry(run) + Terminator()));
    ProgramResult r = RunSfxbuild({"list", "--codepage", std::to_string(row.CodePage), d / "pkg.exe"});
    std::string what = std::to_string(row.CodePage) + " " + row.Stored;
    EXPECT_EQ(r.ExitCode, row.Device ? 1 : 0) << what << ": " << r.Err;
    if (row.Device) {
      EXPECT_NE(r.Err.find("has a name the head refuses: it uses a reserved device name"), std::string::npos)
          << what << ": " << r.Err;
    }
  }
}

}  // namespace
