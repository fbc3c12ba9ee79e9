// sfxbuild extract: a package made by pack comes back whole below a folder, and a package the
// head would refuse, or a folder that is not empty, is refused with one line and nothing left.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive_bytes.h"
#include "builder_fixture.h"
#include "pack.h"

namespace {

// 2021-07-04 10:20:30 and 2001-02-03 04:05:06 UTC: stored as the DOS date-time in local time,
// which the tests set to UTC; even seconds survive it.
const int64_t July2021 = 1625394030;
const int64_t February2001 = 1107403506;

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseUtc();
    WriteFakeHead(d / "head.exe");
  }

  // Packs in/ into pkg.exe with the given file to run.
  void Pack(const std::string& run) {
    ProgramResult r = RunSfxbuild({"pack", "-o", d / "pkg.exe", "--run", run, "--head", d / "head.exe", d / "in"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
  }

  ScratchDir d;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 + i / 251);
  return s;
}

TEST_F(ExtractTest, RoundTripOfWhatPackStored) {
  struct Source {
    std::string Name;
    std::string Data;
    int64_t Time;
    bool ReadOnly;
  };
  const std::vector<Source> sources = {
      {"setup.exe", "MZ-program", July2021, false},
      {"empty.dat", "", February2001, false},
      {"docs/readme.txt", "read me", February2001, true},
      {"docs/deep/er/still.txt", "nested", July2021, false},
      {"data/big.bin", Pattern(1500000), July2021, false},   // three chunks of the copy
      {"data/chunk.bin", Pattern(524289), February2001, true},  // one chunk and one byte
  };
  for (const Source& s : sources) {
    MakeFile(d / ("in/" + s.Name), s.Data);
    SetModificationTime(d / ("in/" + s.Name), s.Time);
    if (s.ReadOnly) fs::permissions(d / ("in/" + s.Name), fs::perms::owner_write | fs::perms::group_write |
                                                             fs::perms::others_write, fs::perm_options::remove);
  }
  Pack("setup.exe");
  fs::create_directories(d.Path() / "empty");
  for (const std::string& target : {d / "new", d / "empty"}) {
    SCOPED_TRACE(target);
    ProgramResult r = RunSfxbuild({"extract", d / "pkg.exe", target});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(TreeContents(target), TreeContents(d / "in"));
    for (const Source& s : sources) {
      SCOPED_TRACE(s.Name);
      const std::string path = target + "/" + s.Name;
      EXPECT_EQ(ReadFileBytes(path), s.Data);
      EXPECT_EQ(ModificationTime(path), s.Time);
      EXPECT_EQ(OwnerMayWrite(path), !s.ReadOnly);
    }
  }
}

struct Refusal {
  const char* What;
  std::function<std::string(const std::string& head)> Package;  // the package's bytes
  std::function<void(const ScratchDir&)> Folder;                  // prepares out/, or not
  const char* Keyword;
};

RawEntry Named(const std::string& name, const std::string& data, uint8_t run = 0) {
  RawEntry e;
  e.Name = name;
  e.Data = data;
  e.RunFlag = run;
  return e;
}

std::string Sound(const std::string& head) {
  return head + EncodeEntry(Named("a.txt", "first")) + EncodeEntry(Named("run.exe", "x", 1)) + Terminator();
}

void NoFolder(const ScratchDir&) {}
void EmptyFolder(const ScratchDir& d) { fs::create_directories(d.Path() / "out"); }

// A refusal leaves the folder as it was: missing, empty, or with only what was there.
TEST_F(ExtractTest, RefusalsLeaveNothing) {
  const std::vector<Refusal> cases = {
      {"bad checksum in the second entry",
       [](const std::string& head) {
         RawEntry bad = Named("sub\\two.txt", "second");
         bad.OverrideChecksum = true;
         bad.Checksum = 12345;
         return head + EncodeEntry(Named("one.txt", "first")) + EncodeEntry(bad) +
                EncodeEntry(Named("run.exe", "x", 1)) + Terminator();
       },
       EmptyFolder, "checksum"},
      {"traversal",
       [](const std::string& head) {
         return head + EncodeEntry(Named("one.txt", "first")) + EncodeEntry(Named("..\\..\\evil.exe", "x", 1)) +
                Terminator();
       },
       NoFolder, "refuses"},
      {"device name",
       [](const std::string& head) {
         return head + EncodeEntry(Named("one.txt", "first")) + EncodeEntry(Named("sub\\nul.txt", "x")) +
                EncodeEntry(Named("run.exe", "x", 1)) + Terminator();
       },
       EmptyFolder, "device"},
      {"no terminator",
       [](const std::string& head) {
         return head + EncodeEntry(Named("one.txt", "first")) + EncodeEntry(Named("run.exe", "x", 1));
       },
       NoFolder, "terminator"},
      {"nothing flagged to run",
       [](const std::string& head) { return head + EncodeEntry(Named("one.txt", "first")) + Terminator(); },
       NoFolder, "flagged"},
      {"a file where a folder is needed",
       [](const std::string& head) {
         return head + EncodeEntry(Named("a", "file")) + EncodeEntry(Named("a\\b.txt", "x", 1)) + Terminator();
       },
       NoFolder, "folder cannot be made"},
      {"folder not empty", Sound, [](const ScratchDir& d) { MakeFile(d / "out/mine.txt", "mine"); }, "not empty"},
      {"folder is a file", Sound, [](const ScratchDir& d) { MakeFile(d / "out", "mine"); }, "not a folder"},
  };
  const std::string head = ReadFileBytes(d / "head.exe");
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.What);
    std::error_code ec;
    fs::remove_all(d.Path() / "out", ec);
    ASSERT_TRUE(WriteFileBytes(d / "pkg.exe", c.Package(head)));
    c.Folder(d);
    const bool existed = fs::exists(d.Path() / "out");
    const bool wasFolder = fs::is_directory(d.Path() / "out");
    const std::vector<std::string> before = wasFolder ? TreeContents(d / "out") : std::vector<std::string>();

    ProgramResult r = RunSfxbuild({"extract", d / "pkg.exe", d / "out"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err.rfind("sfxbuild: ", 0), 0u) << r.Err;
    EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << r.Err;
    EXPECT_NE(r.Err.find(c.Keyword), std::string::npos) << r.Err;
    EXPECT_EQ(fs::exists(d.Path() / "out"), existed);
    if (wasFolder) {
      EXPECT_EQ(TreeContents(d / "out"), before);
    }
  }
}

// What the head makes on Windows: one file for a name met again in another case (the later
// entry's data under the first spelling), the last component without its trailing dots and
// blanks, characters split and folded in the package's code page whatever the system's is.
TEST_F(ExtractTest, WritesWhatTheHeadWrites) {
  const struct {
    const char* What;
    std::vector<std::string> Names;  // stored, each entry's data its index; the last is flagged
    int CodePage;
    std::vector<std::string> Tree;   // UTF-8
  } cases[] = {
      {"a name again in another case", {"a.txt", "A.txt"}, 0, {"a.txt = 1"}},
      {"a folder again in another case", {"Dir\\a.txt", "dir\\b.txt", "DIR\\A.TXT"}, 0,
       {"Dir/", "Dir/a.txt = 2", "Dir/b.txt = 1"}},
      {"a trailing dot", {"evil."}, 0, {"evil = 0"}},
      {"trailing dots and blanks", {"d\\x. ."}, 0, {"d/", "d/x = 0"}},
      {"Cyrillic in two cases", {"\xDF.txt", "\xFF.txt"}, 1251, {"\xD0\xAF.txt = 1"}},
      {"Greek in two cases, in a folder", {"\xC1\\\xE1.txt", "\xE1\\\xC1.txt"}, 1253,
       {"\xCE\x91/", "\xCE\x91/\xCE\xB1.txt = 1"}},
      // 0x95 0x5C and 0x83 0x5C are one character each in 932: no folder \x95 or \x83.
      {"a trail byte 0x5C in a file's name", {"\x95\x5C.txt"}, 932, {"\xE8\xA1\xA8.txt = 0"}},
      {"a trail byte 0x5C in a folder's name", {"\x83\x5C\\f.txt"}, 932,
       {"\xE3\x82\xBD/", "\xE3\x82\xBD/f.txt = 0"}},
      {"full-width letters in two cases", {"\x82\x60", "\x82\x81"}, 932, {"\xEF\xBC\xA1 = 1"}},
  };
  const std::string head = ReadFileBytes(d / "head.exe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::error_code ec;
    fs::remove_all(d.Path() / "out", ec);
    std::string bytes = head;
    for (size_t i = 0; i < c.Names.size(); ++i)
      bytes += EncodeEntry(Named(c.Names[i], std::to_string(i), i + 1 == c.Names.size() ? 1 : 0));
    ASSERT_TRUE(WriteFileBytes(d / "pkg.exe", bytes + Terminator()));
    std::vector<std::string> args = {"extract", d / "pkg.exe", d / "out"};
    if (c.CodePage) args.insert(args.begin() + 1, {"--codepage", std::to_string(c.CodePage)});
    ProgramResult r = RunSfxbuild(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Utf8TreeWithData(d.Path() / "out"), c.Tree);
  }
}

#ifndef _WIN32
// DIR may be a symbolic link to an empty folder, named with or without a trailing "/".
TEST_F(ExtractTest, IntoALinkToAnEmptyFolder) {
  MakeFile(d / "in/run.exe", "x");
  MakeFile(d / "in/sub/deeper/b.txt", "b");
  Pack("run.exe");
  for (const std::string& link : {d / "link", d / "link/"}) {
    SCOPED_TRACE(link);
    std::error_code ec;
    fs::remove_all(d.Path() / "target", ec);
    fs::remove(d.Path() / "link", ec);
    fs::create_directories(d.Path() / "target");
    fs::create_directory_symlink(d.Path() / "target", d.Path() / "link");
    ProgramResult r = RunSfxbuild({"extract", d / "pkg.exe", link});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(TreeContents(d / "target"), TreeContents(d / "in"));
    EXPECT_TRUE(fs::is_symlink(d.Path() / "link"));
  }
}
#endif

// A wrong number of operands is a usage error: one line naming it, the "Try" line, exit 2, and
// nothing made.
TEST_F(ExtractTest, UsageErrors) {
  const struct {
    std::vector<std::string> Args;
    const char* Line;
  } cases[] = {
      {{"extract"}, "sfxbuild: extract: missing operand FILE\n"},
      {{"extract", "pkg.exe"}, "sfxbuild: extract: missing operand DIR\n"},
      {{"extract", "pkg.exe", "out", "more"}, "sfxbuild: extract: extra operand 'more'\n"},
      {{"extract", "--run", "x", "pkg.exe", "out"}, "sfxbuild: extract: unknown option '--run'\n"},
  };
  MakeFile(d / "in/run.exe", "x");
  Pack("run.exe");
  for (const auto& c : cases) {
    std::vector<std::string> args = c.Args;
    for (std::string& a : args) a = a == "pkg.exe" || a == "out" ? d / a : a;
    ProgramResult r = RunSfxbuild(args);
    EXPECT_EQ(r.ExitCode, 2) << c.Line;
    EXPECT_EQ(r.Err, std::string(c.Line) + "Try 'sfxbuild extract --help'.\n");
    EXPECT_TRUE(r.Out.empty()) << r.Out;
    EXPECT_FALSE(fs::exists(d.Path() / "out")) << c.Line;
  }
}

#ifndef _WIN32
// A write that fails in the real pass (here: past the file size limit, which makes the big file's
// write fail with EFBIG) removes every file and folder the extraction made, and the folder itself
// when it made that too.
TEST_F(ExtractTest, FailedWriteRemovesWhatWasMade) {
  MakeFile(d / "in/a.txt", "small");
  MakeFile(d / "in/sub/deeper/b.txt", "small too");
  MakeFile(d / "in/zz/big.bin", Pattern(200000));
  Pack("a.txt");
  fs::create_directories(d.Path() / "empty");
  for (const std::string& target : {d / "new", d / "empty"}) {
    SCOPED_TRACE(target);
    // 64 blocks of 512 bytes; the signal is ignored so that the write fails instead.
    ProgramResult r = RunSfxbuild({"extract", d / "pkg.exe", target}, {}, "trap '' XFSZ; ulimit -f 64; ");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("cannot extract entry 3 (zz\\big.bin) to \"" + target + "/zz/big.bin\""), std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << r.Err;
    if (target == d / "new") {
      EXPECT_FALSE(fs::exists(target));
    } else {
      EXPECT_TRUE(fs::is_empty(target));
    }
  }
}
#endif

}  // namespace
