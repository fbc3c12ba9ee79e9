// What pack makes of what only the Unix side can make: symbolic links in the packed folder, and a
// file system that runs out of room. Run only through unix_side.sh, which plants the links (Wine
// programs cannot make a Unix link), mounts a small tmpfs, and runs this program natively or
// under Wine: both builds give the same verdicts, in the same words.
//
// Environment: SFX_UNIX_LINKS (a folder holding, for each row of LinkRows, a folder of its name
// with in\run.exe and in\NAME, the row's link; a link to a file leads to target.txt beside the
// rows' folders), SFX_UNIX_FULL (a folder holding 64k and 72k, each an empty file system of that
// size) or SFX_UNIX_FULL_WHY (why there are none).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "archive_bytes.h"
#include "builder_fixture.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

const char TargetText[] = "the link's target";

struct LinkRow {
  const char* Name;  // the row's folder and its link
  bool Packed;       // packed with the link's target under the link's name, or refused
  const char* Said;  // the refusal, without the program's name
};

// A link to a file is followed; a link to a folder and a link that leads nowhere are refused.
const LinkRow LinkRows[] = {
    {"file", true, ""},
    {"folder", false, "\"folder\" is a link to a folder; link the files instead"},
    {"dangling", false, "\"dangling\" is a link that leads to no file"},
    {"loop", false, "\"loop\" is a link that leads to no file"},
};

TEST(UnixSide, LinksInThePackedFolder) {
  const std::string links = Env("SFX_UNIX_LINKS");
  ASSERT_FALSE(links.empty()) << "run through unix_side.sh";
  ScratchDir d;
  WriteFakeHead(d / "head.exe");
  for (const LinkRow& row : LinkRows) {
    SCOPED_TRACE(row.Name);
    fs::path in = fs::path(links) / row.Name / "in";
    ASSERT_TRUE(fs::exists(in / "run.exe"));
    std::string out = d / (std::string(row.Name) + ".exe");
    ProgramResult r = RunSfxbuild({"pack", "-o", out, "--run", "run.exe", "--head", d / "head.exe", in.string()});
#ifdef _WIN32
    // Wine leaves a link that leads nowhere out of every folder listing (Wine 8 and 10), so
    // sfxbuild.exe never meets one there and packs the rest; Windows lists such a link as a
    // reparse point, which it refuses.
    if (std::string(row.Name) == "dangling" || std::string(row.Name) == "loop") {
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      ProgramResult listed = RunSfxbuild({"list", out});
      EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
      EXPECT_EQ(listed.Out.find(row.Name), std::string::npos) << listed.Out;
      continue;
    }
#endif
    if (!row.Packed) {
      EXPECT_EQ(r.ExitCode, 1);
      EXPECT_EQ(r.Err, "sfxbuild: " + std::string(row.Said) + "\n");
      EXPECT_FALSE(fs::exists(fs::path(out)));
      continue;
    }
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    ProgramResult extracted = RunSfxbuild({"extract", out, d / row.Name});
    EXPECT_EQ(extracted.ExitCode, 0) << extracted.Err;
    EXPECT_EQ(ReadFileBytes(d / (std::string(row.Name) + "/" + row.Name)), TargetText);
  }
}

// A full disk while packing reads as the system's "no space left", and leaves nothing behind.
// Writes in whole pages fill 64 KiB exactly, and the next write takes nothing; 72 KiB ends inside
// a write, which Wine's WriteFile reports as a success that wrote less.
TEST(UnixSide, FullDiskWhilePacking) {
  const std::string full = Env("SFX_UNIX_FULL");
  if (full.empty()) GTEST_SKIP() << Env("SFX_UNIX_FULL_WHY");
  ScratchDir d;
  WriteFakeHead(d / "head.exe");
  std::string data(256 * 1024, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 2654435761u >> 24);
  MakeFile(d / "in/run.exe", data);
  for (const char* size : {"64k", "72k"}) {
    SCOPED_TRACE(size);
    const fs::path disk = fs::path(full) / size;
    ASSERT_TRUE(fs::is_empty(disk));
    const std::string out = (disk / "pkg.exe").string();
    ProgramResult r = RunSfxbuild({"pack", "-o", out, "--run", "run.exe", "--head", d / "head.exe", d / "in"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "sfxbuild: cannot write \"" + out + "\": No space left on device\n");
    EXPECT_TRUE(fs::is_empty(disk));
  }
}

}  // namespace
