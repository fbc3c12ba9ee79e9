// What sfxbuild tells beside its result: pack is quiet unless --verbose, warns (exit 0, the
// package made) for an output name without .exe and for stored names that a workspace under a
// user's profile would push past what Windows accepts, names the stored names nearest to a
// --run that names none, and counts in the singular for one; list and extract refuse a folder
// and pack a code page with a reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_fixture.h"

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

ProgramResult Pack(const ScratchDir& d, const std::string& out, const std::string& run,
                   std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"pack", "-o", out, "--run", run, "--head", d / "head.exe"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(d / "in");
  return RunSfxbuild(args);
}

TEST(PackHabits, QuietUnlessVerboseWhichListsEachEntryAndTheTotals) {
  UseUtc();
  ScratchDir d;
  WriteFakeHead(d / "head.exe");
  MakeFile(d / "in/run.exe", "x");
  MakeFile(d / "in/docs/a.txt", "hello");

  ProgramResult quiet = Pack(d, d / "quiet.exe", "run.exe");
  EXPECT_EQ(quiet.ExitCode, 0) << quiet.Err;
  EXPECT_EQ(quiet.Out, "");
  EXPECT_EQ(quiet.Err, "");

  for (const char* option : {"-v", "--verbose"}) {
    ProgramResult loud = Pack(d, d / "loud.exe", "run.exe", {option});
    EXPECT_EQ(loud.ExitCode, 0) << loud.Err;
    EXPECT_EQ(loud.Out, "-            5 docs\\a.txt\n"
                        "run          1 run.exe\n"
                        "2 entries, 6 bytes of data in " + Quoted(d / "loud.exe") + "\n")
        << option;
    EXPECT_EQ(loud.Err, "");
  }

  // One entry of one byte: singular, in pack's summary and in list's.
  ScratchDir one;
  WriteFakeHead(one / "head.exe");
  MakeFile(one / "in/run.exe", "x");
  ProgramResult packed = Pack(one, one / "one.exe", "run.exe", {"-v"});
  EXPECT_EQ(packed.Out, "run          1 run.exe\n1 entry, 1 byte of data in " + Quoted(one / "one.exe") + "\n");
  ProgramResult listed = RunSfxbuild({"list", one / "one.exe"});
  EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
  EXPECT_NE(listed.Out.find("\n1 entry, 1 byte of data\n"), std::string::npos) << listed.Out;
}

TEST(PackHabits, AnOutputNameWithoutExeIsMadeWithAWarning) {
  const struct {
    const char* Name;
    bool Warned;
  } cases[] = {{"setup", true}, {"setup.ex", true}, {"setup.exe", false}, {"SETUP.EXE", false}};
  for (const auto& c : cases) {
    ScratchDir d;
    WriteFakeHead(d / "head.exe");
    MakeFile(d / "in/run.exe", "x");
    ProgramResult r = Pack(d, d / c.Name, "run.exe");
    EXPECT_EQ(r.ExitCode, 0) << c.Name << ": " << r.Err;
    EXPECT_TRUE(fs::exists(fs::path(d / c.Name))) << c.Name;
    EXPECT_EQ(r.Err, c.Warned ? "sfxbuild: warning: " + Quoted(d / c.Name) +
                                    " does not end in .exe: Windows starts a package by a double "
                                    "click only under such a name\n"
                              : "")
        << c.Name;
  }
}

// 259 characters a path may have, of which a workspace under a user's profile with a user name
// of 18 characters takes 60: names of 200 bytes or more are warned about, and still packed.
TEST(PackHabits, StoredNamesTooLongForAUsersWorkspaceAreWarnedAbout) {
  for (size_t length : {199, 200, 243}) {
    ScratchDir d;
    WriteFakeHead(d / "head.exe");
    MakeFile(d / "in/run.exe", "x");
    std::string name = "d\\" + std::string(length - 6, 'n') + ".txt";
    MakeFile(d / ("in/d/" + name.substr(2)), "y");
    ProgramResult r = Pack(d, d / "pkg.exe", "run.exe");
    EXPECT_EQ(r.ExitCode, 0) << length << ": " << r.Err;
    std::string warning =
        length < 200 ? ""
                     : "sfxbuild: warning: " + Quoted(name) + " is a stored name of " +
                           std::to_string(length) +
                           " bytes: below a workspace under a user's profile "
                           "(C:\\Users\\NAME\\AppData\\Local\\Temp\\~sfxXXXXXXXX\\, 60 characters "
                           "with a user name of 18) it passes the 259 characters Windows accepts, "
                           "and the package fails there with \"File name is too long\"; names of "
                           "up to 199 bytes are safe\n";
    EXPECT_EQ(r.Err, warning) << length;
    EXPECT_TRUE(fs::exists(fs::path(d / "pkg.exe"))) << length;
  }
}

// --run takes a leading "./"; a name that matches nothing is refused with the stored names it
// probably meant: the same name but for case, the name with DIR in front, the same file name in
// another folder (those first), at most three.
TEST(PackHabits, RunAcceptsDotSlashAndNamesTheNearestStoredNames) {
  ScratchDir d;
  WriteFakeHead(d / "head.exe");
  MakeFile(d / "in/bin/gui.exe", "x");
  MakeFile(d / "in/docs/GUI.EXE", "y");
  MakeFile(d / "in/readme.txt", "z");
  std::string in = d / "in";
  const std::string both = "; the nearest stored names: \"bin\\gui.exe\", \"docs\\GUI.EXE\"";
  const struct {
    std::string Run;
    const char* Near;  // nullptr: packed
  } cases[] = {
      {"./bin/gui.exe", nullptr},
      {".\\bin\\gui.exe", nullptr},
      {"bin\\gui.exe", nullptr},
      {"BIN\\GUI.EXE", both.c_str()},
      {in + "/bin/gui.exe", both.c_str()},
      {"other/gui.exe", both.c_str()},
      {"README.TXT", "; the nearest stored name: \"readme.txt\""},
      {"nothing.exe", ""},
  };
  for (const auto& c : cases) {
    fs::remove(fs::path(d / "pkg.exe"));
    ProgramResult r = Pack(d, d / "pkg.exe", c.Run);
    if (!c.Near) {
      EXPECT_EQ(r.ExitCode, 0) << c.Run << ": " << r.Err;
      EXPECT_EQ(r.Err, "") << c.Run;
      continue;
    }
    EXPECT_EQ(r.ExitCode, 1) << c.Run;
    EXPECT_EQ(r.Err, "sfxbuild: --run " + Quoted(c.Run) + " names no file stored from " + Quoted(in) +
                         c.Near + "\n");
    EXPECT_FALSE(fs::exists(fs::path(d / "pkg.exe"))) << c.Run;
  }
}

TEST(PackHabits, FoldersAndCodePagesAreRefusedWithTheReason) {
  ScratchDir d;
  WriteFakeHead(d / "head.exe");
  MakeFile(d / "in/run.exe", "x");
  std::string in = d / "in";
  const std::string folder = "sfxbuild: " + Quoted(in) + " is a folder, not a package: name the package file (setup.exe)\n";
  ProgramResult listed = RunSfxbuild({"list", in});
  EXPECT_EQ(listed.ExitCode, 1);
  EXPECT_EQ(listed.Err, folder);
  EXPECT_EQ(listed.Out, "");
  ProgramResult extracted = RunSfxbuild({"extract", in, d / "out"});
  EXPECT_EQ(extracted.ExitCode, 1);
  EXPECT_EQ(extracted.Err, folder);
  EXPECT_FALSE(fs::exists(fs::path(d / "out")));

  // One rule in both builds: only Windows' ANSI code pages, though Windows converts more (65001,
  // 20127, the OEM page 437) and iconv knows more, for every command that reads names.
  const std::string ansi = "take the ANSI code page of the systems the package is for (874, 932, 936, "
                           "949, 950 or 1250 to 1258)\n";
  const std::string other = " is not one that sfxbuild can write names in: " + ansi;
  const std::string unicode = " is a Unicode encoding, which Windows never uses for the names the head reads: " + ansi;
  const std::pair<std::string, std::string> cases[] = {
      {"1234", "sfxbuild: code page 1234" + other},   {"20127", "sfxbuild: code page 20127" + other},
      {"437", "sfxbuild: code page 437" + other},     {"65001", "sfxbuild: code page 65001" + unicode},
      {"1200", "sfxbuild: code page 1200" + unicode},
  };
  WriteFakeHead(d / "pkg.exe");
  for (const auto& c : cases) {
    ProgramResult r = Pack(d, d / "new.exe", "run.exe", {"--codepage", c.first});
    EXPECT_EQ(r.ExitCode, 1) << c.first;
    EXPECT_EQ(r.Err, c.second);
    EXPECT_FALSE(fs::exists(fs::path(d / "new.exe"))) << c.first;
    ProgramResult listed = RunSfxbuild({"list", "--codepage", c.first, d / "pkg.exe"});
    EXPECT_EQ(listed.ExitCode, 1) << c.first;
    EXPECT_EQ(listed.Err, c.second);
    ProgramResult extracted = RunSfxbuild({"extract", "--codepage", c.first, d / "pkg.exe", d / "out"});
    EXPECT_EQ(extracted.ExitCode, 1) << c.first;
    EXPECT_EQ(extracted.Err, c.second);
    EXPECT_FALSE(fs::exists(fs::path(d / "out"))) << c.first;
  }
}

}  // namespace
