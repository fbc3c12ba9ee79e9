// Packing and listing through the library, and the package bytes they make.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "archive_bytes.h"
#include "builder_fixture.h"
#include "pack.h"

namespace {

// Checks the packer library (PackDirectory, ListPackage, MakeStoredName, HeadKindOf) and the
// sfxbuild program against exact package bytes. A package is the head's bytes up to
// FakeHeadPayloadStart, with its checksum field rewritten, then one entry per stored file and a
// 17-byte end. The tests rebuild that layout by hand to check sizes and offsets. Entry times come
// from SOURCE_DATE_EPOCH or PackOptions::SourceDateEpoch as DOS date-times, and stored names pass
// MakeStoredName's length, character and code-page rules. Each test works in its own scratch
// folder, and SetUp calls UseUtc before each fixture test.
const int64_t Jan1st2020Noon = 1577880000;  // 2020-01-01 12:00:00 UTC

// Gives each fixture test a fresh ScratchDir in dir_ for its head, input folder and outputs.
class PackTest : public ::testing::Test {
 protected:
  void SetUp() override { UseUtc(); }
  ScratchDir dir_;
};

TEST_F(PackTest, OneFlaggedFileGivesTheFortyByteExample) {
  std::string head = dir_ / "head.exe", out = dir_ / "out.exe";
  WriteFakeHead(head);
  MakeFile(dir_ / "in/a", "x");
  SetModificationTime(dir_ / "in/a", Jan1st2020Noon);

  PackOptions o;
  o.Output = out;
  o.Head = head;
  o.RunName = "a";
  o.Dir = dir_ / "in";
  std::string error;
  ASSERT_TRUE(PackDirectory(o, &error)) << error;

  // Laid out as 17 fixed bytes, then the name a and the data x, then 4 bytes, then 17 zero bytes
  // that end the package: 17 + 2 + 4 + 17 = 40 bytes after the head.
  const std::string example = std::string("\x01\x01\0\0\0\x01\0\0\0\x00\x60\x21\x50\x20\0\0\0", 17) +
                              "ax" + std::string("\xD9\0\0\0", 4) + std::string(17, '\0');
  // The head as it is but for its CheckSum field: the package's, as pefile computes it.
  std::string expected = ReadFileBytes(head) + example;
  // Only the 4 bytes at FakeHeadChecksumOffset differ from the head, stored little-endian; any
  // change to the head or to the entry would change this value.
  expected.replace(size_t(FakeHeadChecksumOffset), 4, std::string("\xD8\xA7\0\0", 4));
  EXPECT_EQ(ReadFileBytes(out), expected);
}

TEST_F(PackTest, TreeRoundTripsAndOverlayOfTheHeadIsCut) {
  // The head carries data past its sections (as a signature would be): it must not be packed.
  std::string head = dir_ / "head.exe", out = dir_ / "out/pkg.exe";
  // The text after the head's sections must be missing from the package, which the size check
  // below confirms, since it counts no bytes for it.
  WriteFakeHead(head, "OVERLAY-OR-SIGNATURE");
  std::string big(1500000, '\0');
  // A varying pattern, so the flipped byte below changes real data; char keeps the low 8 bits, so
  // for i = 251 the value 251 * 7 + 1 = 1758 becomes 0xDE.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
  MakeFile(dir_ / "in/big.bin", big);
  MakeFile(dir_ / "in/b/c/deep.txt", "deep");
  MakeFile(dir_ / "in/b/empty.dat", "");
  MakeFile(dir_ / "in/b/setup.exe", "MZ-probe");
  MakeFile(dir_ / "in/Zed.txt", "upper case sorts first");
  fs::create_directories(dir_.Path() / "in/b/void");  // empty: cannot be stored, left out
  // Removing every write bit makes the file read-only, which lists as attribute 0x21: the archive
  // bit 0x20 plus the read-only bit 0x01.
  fs::permissions(dir_.Path() / "in/b/c/deep.txt", fs::perms::owner_write | fs::perms::group_write |
                                                     fs::perms::others_write,
                  fs::perm_options::remove);
  fs::create_directories(dir_.Path() / "out");

  PackOptions o;
  o.Output = out;
  o.Head = head;
  o.RunName = "b/setup.exe";
  o.Dir = dir_ / "in";
  std::string error;
  ASSERT_TRUE(PackDirectory(o, &error)) << error;
  // The output folder holds only the package afterwards, with no leftover file beside it.
  EXPECT_EQ(FolderContents(dir_ / "out"), std::vector<std::string>{"pkg.exe"});

  std::string bytes = ReadFileBytes(out);
  std::string packedHead = bytes.substr(0, FakeHeadPayloadStart);
  packedHead.replace(size_t(FakeHeadChecksumOffset), 4, 4, '\0');  // the package's checksum
  EXPECT_EQ(packedHead, ReadFileBytes(head).substr(0, FakeHeadPayloadStart));
  // The first name starts 17 bytes into the payload; Zed.txt comes first because entries sort by
  // byte value and Z (0x5A) sorts below b (0x62).
  EXPECT_EQ(bytes.substr(FakeHeadPayloadStart + 17, 7), "Zed.txt");

  std::vector<ListedEntry> entries;
  ASSERT_TRUE(ListPackage(out, &entries, &error)) << error;
  struct Expected {
    const char* Name;
    int32_t Size;
    uint8_t Run;
    uint32_t Attributes;
  } expected[] = {
      {"Zed.txt", 22, 0, 0x20},       {"b\\c\\deep.txt", 4, 0, 0x21}, {"b\\empty.dat", 0, 0, 0x20},
      {"b\\setup.exe", 8, 1, 0x20},   {"big.bin", 1500000, 0, 0x20},
  };
  ASSERT_EQ(entries.size(), 5u);
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].Name, expected[i].Name);
    EXPECT_EQ(entries[i].DataSize, expected[i].Size) << expected[i].Name;
    EXPECT_EQ(entries[i].RunFlag, expected[i].Run) << expected[i].Name;
    EXPECT_EQ(entries[i].Attributes, expected[i].Attributes) << expected[i].Name;
    EXPECT_TRUE(entries[i].ChecksumOk) << expected[i].Name;
  }
  // Each of the 5 entries adds 21 fixed bytes (17 before the name, 4 after the data), then the
  // name lengths 7, 12, 11, 11 and 7, the data sizes, and the 17-byte end.
  EXPECT_EQ(bytes.size(), size_t(FakeHeadPayloadStart) + 5 * 21 + 7 + 12 + 11 + 11 + 7 +
                              22 + 4 + 0 + 8 + 1500000 + 17);

  ProgramResult listed = RunSfxbuild({"list", out});
  EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
  EXPECT_NE(listed.Out.find("run          8 "), std::string::npos) << listed.Out;

  // One flipped data byte in the middle of the big file.
  size_t bigData = bytes.size() - 17 - 4 - 1500000;
  // big.bin sorts last, so its data starts at the size minus the 17-byte end, its own 4 trailing
  // bytes and its data; flipping bit 0x40 halfway fails only its checksum, while ListPackage still
  // fills all 5 entries.
  bytes[bigData + 750000] ^= 0x40;
  ASSERT_TRUE(WriteFileBytes(out, bytes));
  EXPECT_FALSE(ListPackage(out, &entries, &error));
  EXPECT_NE(error.find("big.bin"), std::string::npos) << error;
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_FALSE(entries[4].ChecksumOk);
  EXPECT_TRUE(entries[3].ChecksumOk);

  // The program reports the same damage with a non-zero exit, naming the file and the word
  // checksum.
  listed = RunSfxbuild({"list", out});
  EXPECT_NE(listed.ExitCode, 0);
  EXPECT_NE(listed.Err.find("checksum"), std::string::npos) << listed.Err;
  EXPECT_NE(listed.Err.find("big.bin"), std::string::npos) << listed.Err;
}

// The two runs see different modification times for run.exe and x.txt, yet the epoch replaces
// every entry's time, so the packages match byte for byte.
TEST_F(PackTest, SourceDateEpochMakesPackagesByteIdentical) {
  std::string head = dir_ / "head.exe";
  WriteFakeHead(head);
  MakeFile(dir_ / "in/run.exe", "payload");
  MakeFile(dir_ / "in/data/x.txt", "more");
  std::vector<std::string> env = {"SOURCE_DATE_EPOCH=" + std::to_string(Jan1st2020Noon)};

  SetModificationTime(dir_ / "in/run.exe", 1600000000);
  ProgramResult first = RunSfxbuild({"pack", "-o", dir_ / "one.exe", "--run", "run.exe", "--head",
                                     head, dir_ / "in"}, env);
  ASSERT_EQ(first.ExitCode, 0) << first.Err;
  SetModificationTime(dir_ / "in/run.exe", 1700000000);
  SetModificationTime(dir_ / "in/data/x.txt", 1700000000);
  ProgramResult second = RunSfxbuild({"pack", "-o", dir_ / "two.exe", "--run", "run.exe", "--head",
                                      head, dir_ / "in"}, env);
  ASSERT_EQ(second.ExitCode, 0) << second.Err;

  EXPECT_EQ(ReadFileBytes(dir_ / "one.exe"), ReadFileBytes(dir_ / "two.exe"));
  std::vector<ListedEntry> entries;
  std::string error;
  ASSERT_TRUE(ListPackage(dir_ / "one.exe", &entries, &error)) << error;
  // 0x50216000 is the epoch as a DOS date-time: date (2020 - 1980) << 9 | 1 << 5 | 1 = 0x5021,
  // time 12 << 11 = 0x6000.
  for (const ListedEntry& e : entries) EXPECT_EQ(e.DosDateTime, 0x50216000u) << e.Name;
}

// SOURCE_DATE_EPOCH is a moment read as UTC: the same package in every time zone (POSIX TZ
// strings, which the C runtimes of both systems read).
TEST_F(PackTest, SourceDateEpochGivesTheSameBytesInEveryTimeZone) {
  std::string head = dir_ / "head.exe";
  WriteFakeHead(head);
  MakeFile(dir_ / "in/run.exe", "payload");
  // POSIX TZ strings with offsets on both sides of UTC, two of them with daylight saving rules,
  // set only in the child process's environment.
  const char* zones[] = {"UTC0", "JST-9", "EST5EDT", "NZST-12NZDT"};
  std::string first;
  for (const char* zone : zones) {
    std::string out = dir_ / (std::string("pkg-") + zone + ".exe");
    ProgramResult r = RunSfxbuild({"pack", "-o", out, "--run", "run.exe", "--head", head, dir_ / "in"},
                                  {"SOURCE_DATE_EPOCH=1700000000", std::string("TZ=") + zone});
    ASSERT_EQ(r.ExitCode, 0) << zone << ": " << r.Err;
    std::vector<ListedEntry> entries;
    std::string error;
    ASSERT_TRUE(ListPackage(out, &entries, &error)) << error;
    // 2023-11-14 22:13:20 UTC.
    EXPECT_EQ(entries.at(0).DosDateTime, 0x576EB1AAu) << zone;
    // The first zone's package is the reference that every later zone's package must equal.
    if (first.empty()) first = ReadFileBytes(out);
    EXPECT_EQ(ReadFileBytes(out), first) << zone;
  }
  UseUtc();
}

// Times below 1980-01-01 take the lowest DOS value and times past 2107-12-31 23:59:59 the highest;
// for the highest, date 127 << 9 | 12 << 5 | 31 = 0xFF9F and time 23 << 11 | 59 << 5 | 59 / 2 =
// 0xBF7D.
TEST_F(PackTest, TimesOutsideTheDosRangeArePinnedToItsEnds) {
  std::string head = dir_ / "head.exe";
  WriteFakeHead(head);
  MakeFile(dir_ / "in/a", "x");
  struct {
    int64_t Epoch;
    uint32_t Dos;
  } cases[] = {{0, 0x00210000},
               {Jan1st2020Noon + 1, 0x50216000},
               {4354819199, 0xFF9FBF7D},   // 2107-12-31 23:59:59
               {4354819200, 0xFF9FBF7D},   // 2108-01-01: pinned
               {315532799, 0x00210000},    // 1979-12-31 23:59:59: pinned
               {951782400, 0x285D0000}};   // 2000-02-29
  // Each case repacks the same folder into the same out.exe, so only the epoch changes;
  // Jan1st2020Noon + 1 still lists as 0x50216000 because DOS time keeps seconds in steps of two.
  for (const auto& c : cases) {
    PackOptions o;
    o.Output = dir_ / "out.exe";
    o.Head = head;
    o.RunName = "a";
    o.Dir = dir_ / "in";
    o.SourceDateEpoch = c.Epoch;
    std::string error;
    ASSERT_TRUE(PackDirectory(o, &error)) << error;
    std::vector<ListedEntry> entries;
    ASSERT_TRUE(ListPackage(o.Output, &entries, &error)) << error;
    EXPECT_EQ(entries.at(0).DosDateTime, c.Dos) << c.Epoch;
  }
}

// One stored-name case; in the cases below, code page 0 accepts ASCII names only, and a non-ASCII
// name is refused with the word ASCII.
struct NameCase {
  std::vector<const char*> Components;  // UTF-8
  int CodePage;
  const char* Stored;   // expected stored bytes, or nullptr when refused
  const char* Reason;   // a word of the refusal
};

TEST(StoredNameTest, FormsWindowsNamesOrSaysWhyNot) {
  // Lengths sit either side of the limits: one name of 243 passes and 244 fails, 200 + 1 + 42 =
  // 243 passes while 200 + 1 + 59 = 260 fails, and a folder of 232 passes where 233 fails against
  // 248.
  const std::string long243(243, 'x'), long244(244, 'x'), long200(200, 'y'), long42(42, 'z'),
      long59(59, 'z');
  const std::string joined243 = long200 + "\\" + long42;
  const std::string folder232(232, 'f'), folder233(233, 'f'), folder232x = folder232 + "\\x";
  const NameCase cases[] = {
      {{"dir", "sub", "file.txt"}, 0, "dir\\sub\\file.txt", nullptr},
      {{"console.log"}, 0, "console.log", nullptr},
      // Behind the shortest workspace path, C:\~sfxXXXXXXXX\ (16 characters), 243 fill 259.
      {{long243.c_str()}, 0, long243.c_str(), nullptr},
      {{long200.c_str(), long42.c_str()}, 0, joined243.c_str(), nullptr},
      {{long244.c_str()}, 0, nullptr, "244"},
      {{"x", ".."}, 0, nullptr, ".."},
      {{"."}, 0, nullptr, ".."},
      {{"tab\there"}, 0, nullptr, "control"},
      {{"del\x7f"}, 0, nullptr, "control"},
      {{"a:b"}, 0, nullptr, ":"},
      {{"what?"}, 0, nullptr, "?"},
      {{"con.txt"}, 0, nullptr, "device"},
      {{"dir", "Lpt1"}, 0, nullptr, "device"},
      {{"trailing."}, 0, nullptr, "dot"},
      {{"trailing "}, 0, nullptr, "blank"},
      {{long200.c_str(), long59.c_str()}, 0, nullptr, "260"},
      // Folders behind the workspace: CreateDirectoryA takes 248 characters, 16 of them its own.
      {{folder232.c_str(), "x"}, 0, folder232x.c_str(), nullptr},
      {{folder233.c_str(), "x"}, 0, nullptr, "248"},
      {{"caf\xC3\xA9"}, 0, nullptr, "ASCII"},
      {{"caf\xC3\xA9"}, 1252, "caf\xE9", nullptr},
      {{"\xC5\x81\xC3\xB3\x64\xC5\xBA"}, 1250, "\xA3\xF3\x64\x9F", nullptr},  // Lodz
      {{"\xD0\xBF\xD1\x80\xD0\xB8"}, 1251, "\xEF\xF0\xE8", nullptr},          // Cyrillic "pri"
      {{"\xD0\xBF\xD1\x80\xD0\xB8"}, 1252, nullptr, "code page 1252"},
      {{"\xE2\x82\xAC"}, 1252, "\x80", nullptr},  // the euro sign
  };
  for (const NameCase& c : cases) {
    std::vector<fs::path::string_type> components;
    std::string shown;
    for (const char* part : c.Components) {
      // Components are passed as native path strings made from the UTF-8 text; shown only labels
      // failure messages.
      components.push_back(fs::u8path(part).native());
      shown += std::string(part) + "/";
    }
    std::string stored, error;
    bool ok = MakeStoredName(components, c.CodePage, &stored, &error);
    if (c.Stored) {
      EXPECT_TRUE(ok) << shown << ": " << error;
      EXPECT_EQ(stored, c.Stored) << shown;
    } else {
      EXPECT_FALSE(ok) << shown;
      // A refusal is checked only for its key word, not for the whole message.
      EXPECT_NE(error.find(c.Reason), std::string::npos) << shown << ": " << error;
    }
  }
}

// Which head a file has, from the subsystem in its PE optional header.
TEST_F(PackTest, HeadKindOf) {
  // MZ, e_lfanew 64, "PE\0\0", a file header whose optional header is 224 bytes, and the
  // subsystem at 64 + 24 + 68.
  auto pe = [](uint16_t optionalSize, uint16_t subsystem, size_t size) {
    // Builds a 512-byte image: e_lfanew at offset 60 points to 64, SizeOfOptionalHeader sits 20
    // bytes past that, and the subsystem at 156; the result is then cut to size.
    std::string b(512, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    b[60] = 64;
    b.replace(64, 4, std::string("PE\0\0", 4));
    b[64 + 20] = char(optionalSize & 0xFF);
    b[64 + 21] = char(optionalSize >> 8);
    b[156] = char(subsystem & 0xFF);
    b[157] = char(subsystem >> 8);
    return b.substr(0, size);
  };
  // A subsystem other than 2 or 3 is reported by number; a zero optional header size, a file cut
  // to 157 bytes that holds only half of the two-byte subsystem, or no PE signature give an empty
  // kind, as does a missing file.
  const struct {
    const char* Label;
    std::string Bytes;
    const char* Kind;
  } cases[] = {
      {"GUI subsystem", pe(224, 2, 512), "windowed"},
      {"console subsystem", pe(224, 3, 512), "console"},
      {"another subsystem", pe(224, 9, 512), "subsystem 9"},
      {"no optional header", pe(0, 3, 512), ""},
      {"cut before the subsystem", pe(224, 3, 157), ""},
      {"no PE signature", std::string(512, 'x'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    // Every case rewrites the same f.exe, so each call reads only that case's bytes.
    MakeFile(dir_ / "f.exe", c.Bytes);
    EXPECT_EQ(HeadKindOf(dir_ / "f.exe"), c.Kind);
  }
  EXPECT_EQ(HeadKindOf(dir_ / "missing.exe"), "");
}

// Names that differ only in case are one file on Windows, in the letters of the code page too;
// the signs that sit among its letters are no pair of cases.
TEST_F(PackTest, NamesDifferingOnlyInCaseAreRefused) {
  const struct {
    std::vector<const char*> Names;  // UTF-8
    bool Clash;
  } cases[] = {
#ifndef _WIN32  // Windows itself makes the second name the first file
      {{"caf\xC3\xA9", "CAF\xC3\x89"}, true},  // e and E with an acute accent
#endif
      {{"x\xC3\x97", "x\xC3\xB7"}, false},      // the multiplication and division signs
  };
  std::string head = dir_ / "head.exe";
  WriteFakeHead(head);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Names[1]);
    std::error_code ec;
    // The error_code overload keeps remove_all from throwing; each case starts from an input
    // folder holding only run.exe and its own two names.
    fs::remove_all(dir_.Path() / "in", ec);
    MakeFile(dir_ / "in/run.exe", "x");
    // fs::u8path turns the UTF-8 bytes into native names, so each system creates the intended
    // characters.
    for (const char* name : c.Names) std::ofstream(dir_.Path() / "in" / fs::u8path(name)) << "x";
    PackOptions o;
    o.Output = dir_ / "out.exe";
    o.Head = head;
    o.RunName = "run.exe";
    o.Dir = dir_ / "in";
    // Case is compared in code page 1252, so a clash is found among that page's letters as well as
    // among ASCII ones.
    o.CodePage = 1252;
    std::string error;
    EXPECT_EQ(PackDirectory(o, &error), !c.Clash) << error;
    if (c.Clash) {
      EXPECT_NE(error.find("differ only in case"), std::string::npos) << error;
    }
  }
}

}  // namespace
