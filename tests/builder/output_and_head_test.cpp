// What pack writes and what it takes as a head. The output is only ever a regular file: an
// existing name of any other kind, the head itself and a folder that does not exist are refused
// before anything is read, and they are left as they were; an earlier package inside the packed
// folder is never packed again. The head must be a head: a PE32 GUI program for i386 with the
// head marker; a head's certificate table entry is cleared in the package, every package gets
// the checksum of its whole file, and a head given an identity keeps its marker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#ifndef _WIN32
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "archive_bytes.h"
#include "builder_fixture.h"

namespace {

struct OutputRow {
  const char* What;
  std::function<void(const ScratchDir&)> Prepare;  // makes what OUT names
  std::string Output;                              // relative to the scratch folder
  const char* Keyword;
  // What OUT is afterwards, checked by the row; nothing to check when null.
  std::function<bool(const ScratchDir&)> Unchanged = nullptr;
};

std::vector<OutputRow> OutputRows() {
  std::vector<OutputRow> rows = {
      {"an existing folder", [](const ScratchDir& d) { fs::create_directories(d.Path() / "out/pkg.exe"); },
       "out/pkg.exe", "is a folder",
       [](const ScratchDir& d) { return fs::is_directory(d.Path() / "out/pkg.exe"); }},
      {"in a folder that does not exist", [](const ScratchDir&) {}, "missing/pkg.exe", "does not exist",
       [](const ScratchDir& d) { return !fs::exists(d.Path() / "missing"); }},
      {"the head", [](const ScratchDir&) {}, "head.exe", "names the head",
       [](const ScratchDir& d) { return ReadFileBytes(d / "head.exe") == FakeHeadBytes(); }},
#ifdef _WIN32
      {"the null device", [](const ScratchDir&) {}, "NUL", "not a regular file", nullptr},
#else
      {"a device node",
       [](const ScratchDir& d) {
         ASSERT_EQ(mknod((d / "out/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "needs root";
       },
       "out/null", "not a regular file",
       [](const ScratchDir& d) {
         struct stat st;
         return lstat((d / "out/null").c_str(), &st) == 0 && S_ISCHR(st.st_mode);
       }},
      {"a FIFO", [](const ScratchDir& d) { ASSERT_EQ(mkfifo((d / "out/fifo").c_str(), 0666), 0); }, "out/fifo",
       "not a regular file",
       [](const ScratchDir& d) { return fs::is_fifo(fs::symlink_status(d.Path() / "out/fifo")); }},
      {"a symbolic link to a file",
       [](const ScratchDir& d) {
         MakeFile(d / "target", "keep");
         fs::create_symlink(d.Path() / "target", d.Path() / "out/link.exe");
       },
       "out/link.exe", "not a regular file",
       [](const ScratchDir& d) {
         return fs::is_symlink(fs::symlink_status(d.Path() / "out/link.exe")) && ReadFileBytes(d / "target") == "keep";
       }},
      {"a symbolic link to the head",
       [](const ScratchDir& d) { fs::create_symlink(d.Path() / "head.exe", d.Path() / "out/pkg.exe"); },
       "out/pkg.exe", "not a regular file",
       [](const ScratchDir& d) { return ReadFileBytes(d / "head.exe") == FakeHeadBytes(); }},
      {"a file that a link in the folder leads to",
       [](const ScratchDir& d) {
         MakeFile(d / "out/pkg.exe", "old");
         fs::create_symlink(d.Path() / "out/pkg.exe", d.Path() / "in/linked");
       },
       "out/pkg.exe", "link to the output", [](const ScratchDir& d) { return ReadFileBytes(d / "out/pkg.exe") == "old"; }},
#endif
  };
  return rows;
}

TEST(OutputTest, OnlyARegularFileIsWrittenAndNothingElseIsTouched) {
  UseUtc();
  for (const OutputRow& row : OutputRows()) {
    ScratchDir d;
    WriteFakeHead(d / "head.exe");
    MakeFile(d / "in/run.exe", "x");
    fs::create_directories(d.Path() / "out");
    row.Prepare(d);
    std::string output = row.Output == "NUL" ? row.Output : d / row.Output;
    ProgramResult r = RunSfxbuild({"pack", "-o", output, "--run", "run.exe", "--head", d / "head.exe", d / "in"});
    EXPECT_EQ(r.ExitCode, 1) << row.What << ": " << r.Err;
    EXPECT_NE(r.Err.find(row.Keyword), std::string::npos) << row.What << ": " << r.Err;
    EXPECT_EQ(r.Err.find(".part"), std::string::npos) << row.What << ": " << r.Err;
    if (row.Unchanged) {
      EXPECT_TRUE(row.Unchanged(d)) << row.What;
    }
    for (const std::string& name : TreeContents(d / "out"))
      EXPECT_EQ(name.find(".part"), std::string::npos) << row.What << ": " << name;
  }
}

// A package written into the folder it packs is not packed into the next one.
TEST(OutputTest, AnEarlierPackageInsideTheFolderIsNotCollected) {
  UseUtc();
  ScratchDir d;
  WriteFakeHead(d / "head.exe");
  MakeFile(d / "in/run.exe", "x");
  std::vector<std::string> args = {"pack", "-o", d / "in/pkg.exe", "--run", "run.exe", "--head", d / "head.exe",
                                   d / "in"};
  std::vector<std::string> env = {"SOURCE_DATE_EPOCH=1577880000"};
  ProgramResult first = RunSfxbuild(args, env);
  ASSERT_EQ(first.ExitCode, 0) << first.Err;
  std::string once = ReadFileBytes(d / "in/pkg.exe");
  ProgramResult second = RunSfxbuild(args, env);
  ASSERT_EQ(second.ExitCode, 0) << second.Err;
  EXPECT_EQ(ReadFileBytes(d / "in/pkg.exe"), once);
  ProgramResult listed = RunSfxbuild({"list", d / "in/pkg.exe"});
  EXPECT_NE(listed.Out.find("1 entry,"), std::string::npos) << listed.Out;
}

struct HeadRow {
  const char* What;
  std::function<void(FakeHeadShape*)> Change;
  const char* Keyword;
};

TEST(HeadTest, OnlyAHeadIsTakenAsOne) {
  UseUtc();
  const HeadRow rows[] = {
      {"a 64-bit program", [](FakeHeadShape* s) { s->Machine = 0x8664; s->Magic = 0x20B; }, "64-bit"},
      {"an ARM program", [](FakeHeadShape* s) { s->Machine = 0x1C4; }, "another machine"},
      {"a DLL", [](FakeHeadShape* s) { s->Characteristics = 0x2102; }, "DLL"},
      {"an object, not an image", [](FakeHeadShape* s) { s->Characteristics = 0x0100; }, "executable image"},
      {"a console program", [](FakeHeadShape* s) { s->Subsystem = 3; s->MarkerId = 1; }, "marker"},
      {"a native program", [](FakeHeadShape* s) { s->Subsystem = 1; }, "subsystem 1"},
      {"no marker resource", [](FakeHeadShape* s) { s->MarkerId = 1; }, "marker"},
      {"another text in the marker", [](FakeHeadShape* s) { s->MarkerText = "sfxhead archive head, format 2"; },
       "marker"},
      {"a marker cut short", [](FakeHeadShape* s) { s->MarkerText = "sfxhead"; }, "marker"},
  };
  for (const HeadRow& row : rows) {
    ScratchDir d;
    FakeHeadShape shape;
    row.Change(&shape);
    MakeFile(d / "head.exe", FakeHeadBytes(shape));
    MakeFile(d / "in/run.exe", "x");
    fs::create_directories(d.Path() / "out");
    ProgramResult r = RunSfxbuild({"pack", "-o", d / "out/pkg.exe", "--run", "run.exe", "--head", d / "head.exe",
                                   d / "in"});
    EXPECT_EQ(r.ExitCode, 1) << row.What << ": " << r.Err;
    EXPECT_NE(r.Err.find(row.Keyword), std::string::npos) << row.What << ": " << r.Err;
    EXPECT_TRUE(FolderContents(d / "out").empty()) << row.What;
  }
}

uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes.at(at + size_t(i)));
  return v;
}

// pefile, a reader not written here, on the package's checksum and certificate table entry.
void ExpectPefileFindsTheChecksumRightAndNoCertificate(const std::string& package) {
#ifndef _WIN32
  if (std::system("/usr/bin/python3 -c 'import pefile' 2>/dev/null") != 0) GTEST_SKIP() << "no pefile";
  std::string check = "/usr/bin/python3 -c 'import pefile, sys; p = pefile.PE(sys.argv[1]); "
                      "sys.exit(0 if p.verify_checksum() and p.OPTIONAL_HEADER.DATA_DIRECTORY[4].Size == 0 else 1)' " +
                      package;
  EXPECT_EQ(std::system(check.c_str()), 0) << "pefile finds the checksum wrong or a certificate table: " << package;
#else
  (void)package;
#endif
}

// A signed head: the signature behind its sections is cut and the table entry that pointed to it
// is cleared; the package has the checksum of its own file (as pefile computes it).
TEST(HeadTest, ASignedHeadGivesAPackageWithoutCertificateEntryAndWithItsOwnChecksum) {
  UseUtc();
  ScratchDir d;
  FakeHeadShape shape;
  shape.Checksum = 0x1234;
  shape.CertificateOffset = uint32_t(FakeHeadPayloadStart);
  shape.CertificateSize = 16;
  MakeFile(d / "head.exe", FakeHeadBytes(shape) + std::string(16, 'S'));
  MakeFile(d / "in/run.exe", "payload");
  ProgramResult r = RunSfxbuild({"pack", "-o", d / "pkg.exe", "--run", "run.exe", "--head", d / "head.exe",
                                 d / "in"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  std::string package = ReadFileBytes(d / "pkg.exe");
  EXPECT_EQ(Le32(package, size_t(FakeHeadCertificateEntryOffset)), 0u);
  EXPECT_EQ(Le32(package, size_t(FakeHeadCertificateEntryOffset) + 4), 0u);
  EXPECT_NE(Le32(package, size_t(FakeHeadChecksumOffset)), 0x1234u);
  EXPECT_EQ(package.find("SSSS"), std::string::npos);
  ProgramResult listed = RunSfxbuild({"list", d / "pkg.exe"});
  EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
  ExpectPefileFindsTheChecksumRightAndNoCertificate(d / "pkg.exe");
}

// A head without a checksum or certificate table is copied as it is, but for the checksum of the
// package's whole file.
TEST(HeadTest, AnUnsignedHeadIsCopiedByteForByteButForTheChecksum) {
  UseUtc();
  ScratchDir d;
  WriteFakeHead(d / "head.exe");
  MakeFile(d / "in/run.exe", "payload");
  ProgramResult r = RunSfxbuild({"pack", "-o", d / "pkg.exe", "--run", "run.exe", "--head", d / "head.exe",
                                 d / "in"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  std::string head = ReadFileBytes(d / "pkg.exe").substr(0, size_t(FakeHeadPayloadStart));
  EXPECT_NE(Le32(head, size_t(FakeHeadChecksumOffset)), 0u);
  head.replace(size_t(FakeHeadChecksumOffset), 4, 4, '\0');
  EXPECT_EQ(head, FakeHeadBytes());
  ExpectPefileFindsTheChecksumRightAndNoCertificate(d / "pkg.exe");
}

// A signed head given an identity: the certificate entry is cleared before its resources are
// rebuilt, and the rebuilt head keeps the marker, so that the package itself is taken as a head.
TEST(HeadTest, AHeadGivenAnIdentityStaysAHead) {
  UseUtc();
  ScratchDir d;
  FakeHeadShape shape;
  shape.Checksum = 0x1234;
  shape.CertificateOffset = uint32_t(FakeHeadPayloadStart);
  shape.CertificateSize = 16;
  MakeFile(d / "head.exe", FakeHeadBytes(shape) + std::string(16, 'S'));
  MakeFile(d / "in/run.exe", "payload");
  ProgramResult r = RunSfxbuild({"pack", "-o", d / "pkg.exe", "--run", "run.exe", "--head", d / "head.exe",
                                 "--caption", "Contoso", "--file-version", "1.2", d / "in"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  std::string package = ReadFileBytes(d / "pkg.exe");
  EXPECT_EQ(Le32(package, size_t(FakeHeadCertificateEntryOffset)), 0u);
  EXPECT_EQ(Le32(package, size_t(FakeHeadCertificateEntryOffset) + 4), 0u);
  ProgramResult listed = RunSfxbuild({"list", d / "pkg.exe"});
  EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
  EXPECT_NE(listed.Out.find("caption:         \"Contoso\"\n"), std::string::npos) << listed.Out;
  EXPECT_NE(listed.Out.find("file version:    1.2.0.0\n"), std::string::npos) << listed.Out;
  ExpectPefileFindsTheChecksumRightAndNoCertificate(d / "pkg.exe");

  MakeFile(d / "again/run.exe", "payload");
  ProgramResult again = RunSfxbuild({"pack", "-o", d / "again.exe", "--run", "run.exe", "--head", d / "pkg.exe",
                                     d / "again"});
  EXPECT_EQ(again.ExitCode, 0) << "the package's head is no longer a head: " << again.Err;
}

}  // namespace
