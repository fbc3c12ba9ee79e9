// The sfxbuild program's refusals: each is one line on stderr naming the problem, a non-zero
// exit and no package or temporary file left behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive_bytes.h"
#include "builder_fixture.h"

namespace {

struct BadInput {
  const char* What;
  std::function<void(const ScratchDir&)> Prepare;  // makes in/ and anything else the row needs
  std::vector<std::string> Args;  // after "pack"; IN, HEAD and OUT are replaced by their paths
  const char* Keyword;
  bool Usage;  // a usage error: the problem line is followed by the usage text
  std::vector<std::string> Env = {};
};

void Files(const ScratchDir& d, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& f : files) MakeFile(d / ("in/" + f.first), f.second);
}

#ifndef _WIN32
// A file that reports a size without storing its data.
void Sparse(const ScratchDir& d, const std::string& name, int64_t size) {
  MakeFile(d / ("in/" + name), "");
  fs::resize_file(d.Path() / "in" / name, uintmax_t(size));
}
#endif

void RunOnly(const ScratchDir& d) { Files(d, {{"run.exe", "x"}}); }

const std::vector<std::string> Standard = {"-o", "OUT", "--run", "run.exe", "--head", "HEAD", "IN"};

std::vector<BadInput> Cases() {
  std::vector<BadInput> cases = {
      {"missing folder", [](const ScratchDir&) {}, Standard, "does not exist", false},
      {"folder is a file", [](const ScratchDir& d) { MakeFile(d / "in", "x"); }, Standard,
       "not a folder", false},
      {"--run names no stored file", RunOnly,
       {"-o", "OUT", "--run", "other.exe", "--head", "HEAD", "IN"}, "--run", false},
      {"--run names a folder", [](const ScratchDir& d) { Files(d, {{"run.exe/x", "x"}}); },
       Standard, "--run", false},
      {"head without PE sections",
       [](const ScratchDir& d) {
         RunOnly(d);
         MakeFile(d / "head.exe", std::string(600, 'x'));
       },
       Standard, "payload start is 0", false},
      {"head cut inside its headers",
       [](const ScratchDir& d) {
         RunOnly(d);
         MakeFile(d / "head.exe", ReadFileBytes(d / "head.exe").substr(0, 100));
       },
       Standard, "cut short", false},
      {"head shorter than its sections' data",
       [](const ScratchDir& d) {
         RunOnly(d);
         MakeFile(d / "head.exe", ReadFileBytes(d / "head.exe").substr(0, 300));
       },
       Standard, "ends before", false},
      {"missing head", RunOnly, {"-o", "OUT", "--run", "run.exe", "--head", "nohead.exe", "IN"},
       "nohead.exe", false},
      {"no files, only empty folders",
       [](const ScratchDir& d) { fs::create_directories(d.Path() / "in/a/b"); }, Standard,
       "no files", false},
      {"no data", [](const ScratchDir& d) { Files(d, {{"run.exe", ""}, {"b/c", ""}}); }, Standard,
       "no data", false},
      {"code page not available", RunOnly,
       {"-o", "OUT", "--run", "run.exe", "--head", "HEAD", "--codepage", "4", "IN"},
       "code page 4", false},
      {"SOURCE_DATE_EPOCH not a number", RunOnly, Standard, "SOURCE_DATE_EPOCH", false,
       {"SOURCE_DATE_EPOCH=yesterday"}},
      {"no -o", RunOnly, {"--run", "run.exe", "--head", "HEAD", "IN"}, "-o", true},
      {"no --run", RunOnly, {"-o", "OUT", "--head", "HEAD", "IN"}, "--run", true},
      {"two folders", RunOnly, {"-o", "OUT", "--run", "run.exe", "--head", "HEAD", "IN", "IN"},
       "one folder", true},
      {"unknown option", RunOnly, {"-o", "OUT", "--run", "run.exe", "--fast", "IN"}, "--fast",
       true},
      {"code page not a number", RunOnly, {"-o", "OUT", "--run", "run.exe", "--codepage", "x", "IN"},
       "--codepage", true},
  };
#ifndef _WIN32
  // Names and sizes that only a POSIX file system can hold.
  std::vector<BadInput> posix = {
      {"control character in a name", [](const ScratchDir& d) { Files(d, {{"run.exe", "x"}, {"a\nb", "x"}}); },
       Standard, "control character", false},
      {"non-ASCII name without --codepage",
       [](const ScratchDir& d) { Files(d, {{"run.exe", "x"}, {"caf\xC3\xA9", "x"}}); }, Standard,
       "ASCII", false},
      {"name outside the code page",
       [](const ScratchDir& d) { Files(d, {{"run.exe", "x"}, {"\xCE\xA9.txt", "x"}}); },
       {"-o", "OUT", "--run", "run.exe", "--head", "HEAD", "--codepage", "1252", "IN"},
       "code page 1252", false},
      {"name that is not UTF-8",
       [](const ScratchDir& d) { Files(d, {{"run.exe", "x"}, {"caf\xE9", "x"}}); },
       {"-o", "OUT", "--run", "run.exe", "--head", "HEAD", "--codepage", "1252", "IN"}, "UTF-8",
       false},
      {"name over 259 characters",
       [](const ScratchDir& d) {
         Files(d, {{"run.exe", "x"}, {std::string(130, 'a') + "/" + std::string(130, 'b'), "x"}});
       },
       Standard, "259", false},
      {"names differing only in case",
       [](const ScratchDir& d) { Files(d, {{"run.exe", "x"}, {"Data/a", "x"}, {"data", "x"}}); },
       Standard, "case", false},
      {"file changing while packed",
       [](const ScratchDir& d) {
         RunOnly(d);
         fs::create_symlink("/proc/self/status", d.Path() / "in/status");  // reports 0 bytes
       },
       Standard, "grew", false},
      {"total data past 2^31-1",
       [](const ScratchDir& d) {
         RunOnly(d);
         Sparse(d, "half1", int64_t(1) << 30);
         Sparse(d, "half2", int64_t(1) << 30);
       },
       Standard, "2^31-1", false},
      {"joined file of 2 GiB", [](const ScratchDir& d) {
         RunOnly(d);
         Sparse(d, "big", (int64_t(1) << 31) - 100);
       },
       Standard, "2 GiB", false},
      {"file of 2 GiB", [](const ScratchDir& d) {
         RunOnly(d);
         Sparse(d, "big", int64_t(1) << 31);
       },
       Standard, "2 GiB", false},
  };
  cases.insert(cases.end(), posix.begin(), posix.end());
#endif
  return cases;
}

TEST(SfxbuildCliTest, BadInputIsRefusedAndLeavesNothingBehind) {
  UseUtc();
  for (const BadInput& c : Cases()) {
    ScratchDir d;
    WriteFakeHead(d / "head.exe");
    fs::create_directories(d.Path() / "out");
    c.Prepare(d);
    std::vector<std::string> args = {"pack"};
    for (const std::string& a : c.Args)
      args.push_back(a == "IN" ? d / "in" : a == "HEAD" ? d / "head.exe" : a == "OUT" ? d / "out/pkg.exe" : a);

    ProgramResult r = RunSfxbuild(args, c.Env);
    EXPECT_NE(r.ExitCode, 0) << c.What;
    std::string first = r.Err.substr(0, r.Err.find('\n'));
    EXPECT_EQ(first.rfind("sfxbuild: ", 0), 0u) << c.What << ": " << r.Err;
    EXPECT_NE(first.find(c.Keyword), std::string::npos) << c.What << ": " << r.Err;
    if (c.Usage) {
      EXPECT_NE(r.Err.find("usage: sfxbuild pack"), std::string::npos) << c.What;
    } else {
      EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << c.What << ": " << r.Err;
    }
    EXPECT_TRUE(FolderContents(d / "out").empty()) << c.What;
  }
}

TEST(SfxbuildCliTest, HelpPrintsUsageAndSucceeds) {
  ProgramResult r = RunSfxbuild({"--help"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out.rfind("usage: sfxbuild pack -o OUT.exe --run NAME", 0), 0u) << r.Out;
  EXPECT_TRUE(r.Err.empty());
}

TEST(SfxbuildCliTest, ListRefusesWhatIsNotASoundPackage) {
  ScratchDir d;
  WriteFakeHead(d / "head.exe");
  RawEntry flagged;
  flagged.Name = "run.exe";
  flagged.Data = "x";
  flagged.RunFlag = 1;
  RawEntry plain = flagged;
  plain.RunFlag = 0;
  RawEntry empty = flagged;
  empty.Data = "";
  std::string head = ReadFileBytes(d / "head.exe");
  struct {
    const char* What;
    std::string Bytes;
    const char* Keyword;
  } cases[] = {
      {"no terminator", head + EncodeEntry(flagged), "terminator"},
      {"cut terminator", head + EncodeEntry(flagged) + Terminator().substr(0, 16), "terminator"},
      {"nothing flagged", head + EncodeEntry(plain) + Terminator(), "flagged"},
      {"no data", head + EncodeEntry(empty) + Terminator(), "no data"},
      {"no head", EncodeEntry(flagged) + Terminator(), "payload start is 0"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFileBytes(d / "pkg.exe", c.Bytes));
    ProgramResult r = RunSfxbuild({"list", d / "pkg.exe"});
    EXPECT_EQ(r.ExitCode, 1) << c.What;
    EXPECT_NE(r.Err.find(c.Keyword), std::string::npos) << c.What << ": " << r.Err;
  }
}

}  // namespace
