// pack and list agree with the head: every name the head refuses is refused by pack (nothing
// written) and fails list; the names next to them, and the longest name that can be extracted,
// pass all three.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "archive_bytes.h"
#include "builder_fixture.h"
#include "pack.h"

namespace {

struct NameRow {
  const char* What;
  std::string Stored;                   // the name in a hand-made package
  std::vector<std::string> Components;  // the same as a path to pack (UTF-8)
  int CodePage;
  bool RealFiles;  // the path can be made as files here (POSIX), so pack runs on real files
};

const std::string Max(243, 'n');
const std::string Over(244, 'n');
const std::string Longest259(259, 'n');
const std::string DeepMax = std::string(120, 'a') + "\\" + std::string(122, 'b');
const std::string DeepOver = std::string(120, 'a') + "\\" + std::string(123, 'b');

// Names the head refuses: those found by review, the fuzzer's, each with both separators and in
// both cases where they have them.
const std::vector<NameRow> Refused = {
    {"climbing", "..\\..\\evil.exe", {"..", "..", "evil.exe"}, 0, false},
    {"climbing with /", "../../evil.exe", {"..", "..", "evil.exe"}, 0, false},
    {"device with an extension", "nul.txt", {"nul.txt"}, 0, true},
    {"device with an extension, upper case", "NUL.TXT", {"NUL.TXT"}, 0, true},
    {"device followed by a blank", "nul .txt", {"nul .txt"}, 0, true},
    {"stream", "a:b", {"a:b"}, 0, true},
    {"absolute", "\\abs.txt", {"", "abs.txt"}, 0, false},
    {"absolute with /", "/abs.txt", {"", "abs.txt"}, 0, false},
    {"device as a folder", "x\\CON\\y", {"x", "CON", "y"}, 0, true},
    {"device as a folder with /, lower case", "x/con/y", {"x", "con", "y"}, 0, true},
    {"carriage return", "a\rb", {"a\rb"}, 0, true},
    {"dots and a blank", "dir\\.. \\z", {"dir", ".. ", "z"}, 0, true},
    {"dots and a blank with /", "dir/.. /z", {"dir", ".. ", "z"}, 0, true},
    {"three dots", "x\\...\\y", {"x", "...", "y"}, 0, true},
    {"one dot", "a\\.\\b", {"a", ".", "b"}, 0, false},
    {"dot-dot last", "x\\..", {"x", ".."}, 0, false},
    {"console input", "conin$", {"conin$"}, 0, true},
    {"console input, upper case", "CONIN$", {"CONIN$"}, 0, true},
    {"console output", "CONOUT$.txt", {"CONOUT$.txt"}, 0, true},
    {"console output, lower case", "conout$.TXT", {"conout$.TXT"}, 0, true},
    {"COM0", "com0", {"com0"}, 0, true},
    {"COM0, upper case", "COM0", {"COM0"}, 0, true},
    {"LPT0", "lpt0.log", {"lpt0.log"}, 0, true},
    {"LPT0, upper case", "LPT0.LOG", {"LPT0.LOG"}, 0, true},
    {"COM with superscript one", "com\xB9", {"com\xC2\xB9"}, 1252, true},
    {"LPT with superscript two", "LPT\xB2.txt", {"LPT\xC2\xB2.txt"}, 1252, true},
    {"LPT with superscript three in a folder", "d\\lpt\xB3", {"d", "lpt\xC2\xB3"}, 1252, true},
    {"auxiliary", "aux", {"aux"}, 0, true},
    {"printer", "sub\\prn.tar.gz", {"sub", "prn.tar.gz"}, 0, true},
    {"COM9", "COM9.bin", {"COM9.bin"}, 0, true},
    {"one byte too long", Over, {Over}, 0, true},
    {"as long as a whole path", Longest259, {Longest259}, 0, false},
    {"one byte too long, in folders", DeepOver, {std::string(120, 'a'), std::string(123, 'b')}, 0, true},
};

// Names next to them that the head extracts.
const std::vector<NameRow> Accepted = {
    {"longest", Max, {Max}, 0, true},
    {"longest, in folders", DeepMax, {std::string(120, 'a'), std::string(122, 'b')}, 0, true},
    {"device-like words", "console\\nul_\\com10\\lpt\\conin.txt", {"console", "nul_", "com10", "lpt", "conin.txt"}, 0,
     true},
    {"dots inside", "..a\\a..b", {"..a", "a..b"}, 0, true},
    {"LPT with another Latin-1 digit-like sign", "lpt\xBC", {"lpt\xC2\xBC"}, 1252, true},
};

std::string Package(const std::string& head, const std::string& name) {
  RawEntry good, named, run;
  good.Name = "first.txt";
  good.Data = "first";
  named.Name = name;
  named.Data = "named";
  run.Name = "run.exe";
  run.Data = "x";
  run.RunFlag = 1;
  return head + EncodeEntry(good) + EncodeEntry(named) + EncodeEntry(run) + Terminator();
}

class ParityTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFakeHead(d / "head.exe"); }

  // list through the library: whether it passes, and the one line when not.
  bool Listed(const std::string& name, std::string* error) {
    EXPECT_TRUE(WriteFileBytes(d / "pkg.exe", Package(ReadFileBytes(d / "head.exe"), name)));
    std::vector<ListedEntry> entries;
    bool ok = ListPackage(d / "pkg.exe", &entries, error);
    EXPECT_GE(entries.size(), 2u);
    if (entries.size() >= 2) {
      EXPECT_EQ(entries[1].Name, name);
    }
    return ok;
  }

  bool Stored(const NameRow& row, std::string* stored, std::string* error) {
    std::vector<fs::path::string_type> components;
    for (const std::string& c : row.Components) components.push_back(fs::u8path(c).native());
    return MakeStoredName(components, row.CodePage, stored, error);
  }

  // pack on real files: the row's path and run.exe below in/.
  ProgramResult PackFiles(const NameRow& row) {
    std::error_code ec;
    fs::remove_all(d.Path() / "in", ec);
    fs::remove_all(d.Path() / "out", ec);
    fs::create_directories(d.Path() / "out");
    std::string path = d / "in";
    for (const std::string& c : row.Components) path += "/" + c;
    MakeFile(path, "named");
    MakeFile(d / "in/run.exe", "x");
    std::vector<std::string> args = {"pack", "-o", d / "out/pkg.exe", "--run", "run.exe", "--head", d / "head.exe"};
    if (row.CodePage) {
      args.push_back("--codepage");
      args.push_back(std::to_string(row.CodePage));
    }
    args.push_back(d / "in");
    return RunSfxbuild(args);
  }

  ScratchDir d;
};

TEST_F(ParityTest, NamesTheHeadRefusesAreRefusedByPackAndFailList) {
  for (const NameRow& row : Refused) {
    SCOPED_TRACE(row.What);
    std::string error, stored;
    EXPECT_FALSE(Listed(row.Stored, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_FALSE(Stored(row, &stored, &error)) << stored;
#ifndef _WIN32
    if (row.RealFiles) {
      ProgramResult r = PackFiles(row);
      EXPECT_EQ(r.ExitCode, 1) << r.Err;
      EXPECT_EQ(r.Err.rfind("sfxbuild: cannot store ", 0), 0u) << r.Err;
      EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << r.Err;
      EXPECT_TRUE(FolderContents(d / "out").empty());
    }
#endif
  }
}

TEST_F(ParityTest, NamesNextToThemPassAll) {
  for (const NameRow& row : Accepted) {
    SCOPED_TRACE(row.What);
    std::string error, stored;
    EXPECT_TRUE(Listed(row.Stored, &error)) << error;
    ASSERT_TRUE(Stored(row, &stored, &error)) << error;
    EXPECT_EQ(stored, row.Stored);
#ifndef _WIN32
    if (row.RealFiles) {
      ProgramResult r = PackFiles(row);
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      std::vector<ListedEntry> entries;
      ASSERT_TRUE(ListPackage(d / "out/pkg.exe", &entries, &error)) << error;
      ASSERT_EQ(entries.size(), 2u);
      EXPECT_EQ(entries[0].Name, row.Stored);
    }
#endif
  }
}

// The list command's own line for a few of them: exit 1, the entries it walked, one line.
TEST_F(ParityTest, ListCommandRefuses) {
  const std::string head = ReadFileBytes(d / "head.exe");
  const struct {
    std::string Name;
    const char* Line;
  } cases[] = {
      {"..\\..\\evil.exe",
       "sfxbuild: entry 2 (..\\..\\evil.exe) has a name the head refuses: it has a component of dots and blanks "
       "only (such as \"..\")\n"},
      {"x/CON/y", "sfxbuild: entry 2 (x/CON/y) has a name the head refuses: it uses a reserved device name (CON, "
                  "NUL, COM1, ...)\n"},
      {"a\rb", "sfxbuild: entry 2 (a\\x0Db) has a name the head refuses: it has a control character\n"},
      {Over, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(WriteFileBytes(d / "pkg.exe", Package(head, c.Name)));
    ProgramResult r = RunSfxbuild({"list", d / "pkg.exe"});
    EXPECT_EQ(r.ExitCode, 1);
    // The identity lines first (a head whose only resource is the marker), then the entries.
    EXPECT_EQ(r.Out.rfind("caption:         none\nversion:         none\nexecution level: none (no manifest)\n"
                          "icon:            none\n"
                          "-            5 2020-01-01 00:00:00 00000020 first.txt\n-            5 ", 0), 0u)
        << r.Out;
    EXPECT_NE(r.Out.find("2 entries, 10 bytes of data\n"), std::string::npos) << r.Out;
    if (c.Line) {
      EXPECT_EQ(r.Err, c.Line);
    } else {
      EXPECT_EQ(r.Err, "sfxbuild: entry 2 (" + Over + ") has a name too long to extract: behind the shortest "
                       "workspace path the head can make, C:\\~sfxXXXXXXXX\\, it passes 259 characters\n");
    }
  }
}

// Names that are sound one by one but that the head cannot make together on Windows.
TEST_F(ParityTest, NamesTheWorkspaceCannotHoldTogether) {
  const std::string head = ReadFileBytes(d / "head.exe");
  auto entry = [](const std::string& name, uint8_t run = 0, uint32_t attributes = 0x20) {
    RawEntry e;
    e.Name = name;
    e.Data = "x";
    e.RunFlag = run;
    e.Attributes = attributes;
    return EncodeEntry(e);
  };
  const struct {
    const char* What;
    std::string Archive;
    const char* Keyword;  // nullptr: the head extracts it
  } cases[] = {
      {"a file, then a folder of that name", entry("a") + entry("a\\b.txt", 1), "folder cannot be made"},
      {"a folder, then a file of that name", entry("A\\b.txt") + entry("a", 1), "made a file or folder"},
      {"the same name in other case", entry("Run.exe") + entry("run.EXE", 1), nullptr},
      {"the same name in other case, the last letter", entry("z.txt") + entry("Z.TXT", 1), nullptr},
      // Windows reads a run of separators as one; the policy passes the empty component, and the
      // head makes the folder before it.
      {"an empty component", entry("a\\\\b.txt", 1), nullptr},
      {"an empty component, then the same name without", entry("a\\\\b.txt") + entry("a\\b.txt", 1),
       "made a file or folder"},
      {"the same name with a trailing dot", entry("x") + entry("x.", 1), "made a file or folder"},
      {"the same name again after a read-only one", entry("x", 0, 0x21) + entry("x", 1), "read-only"},
      {"the same name again after a hidden one", entry("x", 0, 0x22) + entry("x", 1), "read-only, hidden"},
      {"a character no name holds", entry("a?.txt", 1), "no file name"},
      {"folders separated by / never made", entry("d/x.txt", 1), "folder cannot be made"},
      {"folders separated by / made before", entry("d\\a.txt") + entry("d/x.txt", 1), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_TRUE(WriteFileBytes(d / "pkg.exe", head + c.Archive + Terminator()));
    std::vector<ListedEntry> entries;
    std::string error;
    EXPECT_EQ(ListPackage(d / "pkg.exe", &entries, &error), c.Keyword == nullptr) << error;
    if (c.Keyword) {
      EXPECT_NE(error.find(c.Keyword), std::string::npos) << error;
    }
  }
}

// A file that holds no package gets one line on standard error and nothing on standard output:
// no identity, no "0 entries", no signature taken for an entry; a message about a path past any
// system's limit is cut short.
TEST_F(ParityTest, ListOfNoPackageSaysOnlyWhy) {
  FakeHeadShape signedShape;
  signedShape.CertificateOffset = uint32_t(FakeHeadPayloadStart);
  signedShape.CertificateSize = 0x40;
  std::string certificate(0x40, '\x5A');
  certificate.replace(0, 8, std::string("\x40\0\0\0\0\x02\x02\0", 8));  // WIN_CERTIFICATE: length, revision, PKCS#7
  ASSERT_TRUE(WriteFileBytes(d / "signed-head.exe", FakeHeadBytes(signedShape) + certificate));
  ASSERT_TRUE(WriteFileBytes(d / "text.txt", "hello\n"));
  std::string deep = d / "deep";
#ifndef _WIN32
  for (int i = 0; i < 45; ++i) deep += "/" + std::string(100, 'd');
#endif
  const struct {
    const char* What;
    std::string File;
    const char* Keyword;
  } cases[] = {
      {"a text file", d / "text.txt", "not a PE executable"},
      {"a head alone", d / "head.exe", "no complete terminator"},
      {"a signed head alone", d / "signed-head.exe", "signature"},
      {"a path past the system's limit", deep + "/pkg.exe", "cannot open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    ProgramResult r = RunSfxbuild({"list", c.File});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err.rfind("sfxbuild: ", 0), 0u) << r.Err;
    EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << r.Err;
    EXPECT_NE(r.Err.find(c.Keyword), std::string::npos) << r.Err;
    EXPECT_LT(r.Err.size(), 700u) << r.Err;
  }
}

#ifndef _WIN32
// pack of a folder with a file deeper than the system's path limit says why in a short line.
TEST_F(ParityTest, PackOfAFolderPastThePathLimitSaysWhyBriefly) {
  MakeFile(d / "in/run.exe", "x");
  // A path past PATH_MAX cannot be named in one call: made (and removed) a folder at a time.
  const std::string step(100, 'd');
  const int levels = 45;
  std::vector<int> folders = {open((d / "in").c_str(), O_RDONLY | O_DIRECTORY)};
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(mkdirat(folders.back(), step.c_str(), 0777), 0);
    folders.push_back(openat(folders.back(), step.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(folders.back(), 0);
  }
  int file = openat(folders.back(), "f.txt", O_WRONLY | O_CREAT, 0666);
  ASSERT_GE(file, 0);
  close(file);
  ProgramResult r = RunSfxbuild({"pack", "-o", d / "pkg.exe", "--run", "run.exe", "--head", d / "head.exe", d / "in"});
  unlinkat(folders.back(), "f.txt", 0);
  for (int i = levels; i > 0; --i) {
    close(folders[size_t(i)]);
    unlinkat(folders[size_t(i) - 1], step.c_str(), AT_REMOVEDIR);
  }
  close(folders[0]);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Err.find("File name too long"), std::string::npos) << r.Err.substr(0, 300);
  EXPECT_EQ(r.Err.find("not a regular file"), std::string::npos) << r.Err;
  EXPECT_LT(r.Err.size(), 700u) << r.Err;
  EXPECT_FALSE(fs::exists(d.Path() / "pkg.exe"));
}
#endif

}  // namespace
