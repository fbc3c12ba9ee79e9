// The walk over the in-memory platform, with archives made by hand: the pre-scan, the
// extraction, and the whole decision.
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "archive_bytes.h"
#include "archive_walk.h"
#include "mem_test.h"

namespace {

const std::string Work = "C:\\T\\~sfx00000A2C\\";
const int32_t Start = 0x400;  // the archive sits behind a head of 1 KiB
const char HostPath[] = "C:\\pkg.exe";

// Who a failure is about: the package (the host path given to the walk) or the output path.
enum FailureSubject { SubjectHostPath, SubjectOutputPath };

std::string Pattern(size_t n, uint32_t seed = 7) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed) >> 3);
  return s;
}

RawEntry Sizes(RawEntry e, int32_t nameLength, int32_t dataSize) {
  e.OverrideNameLength = nameLength != int32_t(e.Name.size());
  e.NameLength = nameLength;
  e.OverrideDataSize = dataSize != int32_t(e.Data.size());
  e.DataSize = dataSize;
  return e;
}

// NameLength + DataSize = 2^32 - 21: the entry's end, taken in 32 bits, is its own start.
const RawEntry WrapEntry = Sizes({"w", ""}, 0x7FFFFFFF, 0x7FFFFFEC);

class ArchiveTest : public MemTest {
 public:
  ArchiveTest() { Reset(); }

  void Reset() {
    mem = MemPlatform();
    ResetRunState();
    std::strcpy(WorkDir, Work.c_str());
    mem.AddDirectoryTree(Work);
    host = MemHost(&mem);
    walk = ArchiveWalk();
    walk.Files = &fs;
    walk.Progress = &progress;
    walk.Host = &host;
    walk.HostPath = HostPath;
    AttachRunState(&walk);
  }

  // A head of Start bytes, the entries, then tail.
  void Load(const std::vector<RawEntry>& entries, const std::string& tail = Terminator()) {
    mem.Host = std::string(size_t(Start), 'H');
    for (const RawEntry& e : entries) mem.Host += EncodeEntry(e);
    mem.Host += tail;
  }

  StageResult Scan(bool* atTerminator) { return ScanArchive(&walk, Start, atTerminator); }
  StageResult Extract() { return ExtractArchive(&walk, Start); }

  // Scans, checks as the run sequence does, extracts.
  StageResult Run() {
    bool atTerminator = false;
    StageResult result = Scan(&atTerminator);
    if (result.Code) return result;
    EXPECT_TRUE(atTerminator);
    EXPECT_GT(TotalSize, 0);
    mem.Log.clear();
    return Extract();
  }

  static std::string Listed(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names) list += Work + n + "\r";
    return list;
  }

  void ExpectClean() {
    EXPECT_TRUE(mem.OpenFiles.empty());
    EXPECT_EQ(mem.Misuses, 0);
  }

  // The code, and the subject as the text that the walk was given or its output path.
  void ExpectResult(StageResult result, uint32_t code, FailureSubject subject) {
    EXPECT_EQ(result.Code, code);
    if (code) {
      EXPECT_EQ(result.Subject, subject == SubjectHostPath ? HostPath : walk.OutputPath);
    } else {
      EXPECT_EQ(result.Subject, nullptr);
    }
  }

  ArchiveWalk walk;
};

TEST_F(ArchiveTest, NormalArchive) {
  const std::vector<RawEntry> entries = {
      {"readme.txt", "hello", 0, 0x50216000, 0x21},
      {"data\\img\\a.png", Pattern(300), 1, 0x4E5A7C41, 0x20},
      {"data\\empty.bin", "", 0, 0x50210001, 0x02},
      {"bin\\run.exe", Pattern(70000, 3), 1, 0x52A18A2F, 0x80},
  };
  Load(entries, Terminator() + "JUNK");
  const size_t archiveEnd = mem.Host.size() - 4;

  bool atTerminator = false;
  ExpectResult(Scan(&atTerminator), 0, SubjectHostPath);
  EXPECT_TRUE(atTerminator);
  EXPECT_EQ(TotalSize, 5 + 300 + 0 + 70000);
  EXPECT_EQ(mem.Trace({MemOp::PumpMessages, MemOp::RefreshProgress}), "PPPP");
  EXPECT_EQ(mem.HostReadEnd, int64_t(archiveEnd));

  mem.Log.clear();
  ExpectResult(Extract(), 0, SubjectHostPath);
  EXPECT_EQ(mem.HostReadEnd, int64_t(archiveEnd));
  EXPECT_EQ(mem.Trace({MemOp::PumpMessages, MemOp::RefreshProgress}), "FPFPFP");  // none for the empty file
  for (const RawEntry& e : entries) {
    SCOPED_TRACE(e.Name);
    const std::string path = Work + e.Name;
    const MemFile* f = mem.File(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Bytes, e.Data);
    EXPECT_EQ(f->DosDateTime, e.DosDateTime);
    EXPECT_EQ(f->Attributes, e.Attributes);
    // Time while open, attributes only after the close.
    EXPECT_LT(mem.LogIndex(MemOp::SetTime, path), mem.LogIndex(MemOp::Close, path));
    EXPECT_LT(mem.LogIndex(MemOp::Close, path), mem.LogIndex(MemOp::SetAttributes, path));
  }
  EXPECT_EQ(mem.MadeDirectories,
            (std::vector<std::string>{Work + "data", Work + "data\\img", Work + "bin"}));
  EXPECT_EQ(std::string(TextZ(ExtractedList)),
            Listed({"readme.txt", "data\\img\\a.png", "data\\empty.bin", "bin\\run.exe"}));
  EXPECT_STREQ(RunFile, (Work + "bin\\run.exe").c_str());
  EXPECT_EQ(DoneSize, TotalSize);
  ExpectClean();
}

// One read and one write per chunk of at most CopyChunk bytes; after each, DoneSize grows, then
// the bar is refreshed, then messages are pumped. Nothing else pumps or refreshes.
TEST_F(ArchiveTest, ChunksAndProgress) {
  const struct {
    int32_t Size;
    std::vector<int32_t> Chunks;
  } cases[] = {
      {0, {}},
      {524288, {524288}},
      {524289, {524288, 1}},
      {1500000, {524288, 524288, 451424}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    Reset();
    const std::string data = Pattern(size_t(c.Size));
    Load({{"big.bin", data, 1}});
    std::vector<int32_t> doneAtRefresh;
    mem.OnRefresh = [&] { doneAtRefresh.push_back(DoneSize); };
    bool atTerminator;
    Scan(&atTerminator);
    EXPECT_EQ(mem.Trace({MemOp::PumpMessages, MemOp::RefreshProgress}), "P");
    mem.Log.clear();

    ExpectResult(Extract(), 0, SubjectHostPath);
    std::string perChunk, done;
    int32_t sum = 0;
    for (int32_t chunk : c.Chunks) {
      perChunk += "RWFP";
      sum += chunk;
      done += std::to_string(sum) + " ";
    }
    // Header, name, the chunks, the checksum, the terminator.
    EXPECT_EQ(mem.Trace({MemOp::Read, MemOp::Write, MemOp::RefreshProgress, MemOp::PumpMessages}),
              "RR" + perChunk + "RR");
    EXPECT_EQ(mem.WriteSizes, c.Chunks);
    std::string seen;
    for (int32_t d : doneAtRefresh) seen += std::to_string(d) + " ";
    EXPECT_EQ(seen, done);
    EXPECT_EQ(mem.File(Work + "big.bin")->Bytes, data);
  }
}

TEST_F(ArchiveTest, ChecksumMismatchInSecondOfThree) {
  RawEntry bad = {"two.bin", Pattern(600000)};
  bad.OverrideChecksum = true;
  bad.Checksum = ByteSum(bad.Name.data(), bad.Name.size()) + ByteSum(bad.Data.data(), bad.Data.size()) + 1;
  Load({{"one.txt", "first", 1, 0x50210000, 0x01}, bad, {"three.txt", "third"}});
  ExpectResult(Run(), ErrorBadExeFormat, SubjectHostPath);
  const MemFile* one = mem.File(Work + "one.txt");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->Bytes, "first");
  EXPECT_EQ(one->Attributes, 0x01u);
  const MemFile* two = mem.File(Work + "two.bin");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->Bytes, bad.Data);  // written in full before the sum is known
  EXPECT_FALSE(two->Open);          // closed, so that the clean-up can delete it
  EXPECT_EQ(mem.File(Work + "three.txt"), nullptr);
  EXPECT_EQ(mem.Count(MemOp::Create), 2);
  EXPECT_EQ(std::string(TextZ(ExtractedList)), Listed({"one.txt", "two.bin"}));
  ExpectClean();
}

// Platform failures during the extraction of a two-entry archive. The output file in work is
// closed before the failure comes back.
TEST_F(ArchiveTest, PlatformFailures) {
  const struct {
    const char* Label;
    std::function<void(MemPlatform&)> Inject;
    uint32_t Code;
    FailureSubject Subject;
    const char* MessageName;  // for an output-file failure
  } cases[] = {
      {"write fails", [](MemPlatform& m) { m.FailCall(MemOp::Write, 2, ErrorDiskFull); },
       ErrorDiskFull, SubjectOutputPath, "second.bin"},
      {"short write", [](MemPlatform& m) { m.ShortCall(MemOp::Write, 1); }, ErrorWriteFault,
       SubjectOutputPath, "d\\first.txt"},
      {"create fails", [](MemPlatform& m) { m.FailCall(MemOp::Create, 2, 32); }, 32,
       SubjectOutputPath, "second.bin"},
      // Reads: header, name, data, checksum, header, name, first chunk, ...
      {"short data read", [](MemPlatform& m) { m.ShortCall(MemOp::Read, 7); }, ErrorHandleEof,
       SubjectHostPath, nullptr},
      {"checksum read fails", [](MemPlatform& m) { m.FailCall(MemOp::Read, 4, 23); }, 23,
       SubjectHostPath, nullptr},
      {"archive cut inside data", [](MemPlatform& m) { m.Host.resize(m.Host.size() - 100000); },
       ErrorHandleEof, SubjectHostPath, nullptr},
      // An output file's close is about that file (where its data may be lost), not the package.
      {"close fails", [](MemPlatform& m) { m.FailCall(MemOp::Close, 1, 6); }, 6, SubjectOutputPath,
       "d\\first.txt"},
      {"size query fails", [](MemPlatform& m) { m.FailCall(MemOp::GetSize, 2, 6); }, 6,
       SubjectHostPath, nullptr},
      // A display told to stop (Ctrl+C) ends the walk after the first chunk of the second file,
      // which is closed so that the clean-up can delete it.
      {"pump stops", [](MemPlatform& m) { m.FailCall(MemOp::PumpMessages, 2, 995); }, 995,
       SubjectHostPath, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Reset();
    Load({{"d\\first.txt", "abc"}, {"second.bin", Pattern(600000), 1}});
    c.Inject(mem);
    ExpectResult(Extract(), c.Code, c.Subject);
    if (c.MessageName) {
      EXPECT_STREQ(walk.OutputPath, (Work + c.MessageName).c_str());
    }
    ExpectClean();
  }
}

// A pump that says stop ends the pre-scan at that entry: nothing more is read or added.
TEST_F(ArchiveTest, PumpStopsThePreScan) {
  Load({{"a.txt", "12345"}, {"b.txt", "678", 1}, {"c.txt", "9"}});
  mem.FailCall(MemOp::PumpMessages, 2, 995);
  bool atTerminator = true;
  ExpectResult(Scan(&atTerminator), 995, SubjectHostPath);
  EXPECT_FALSE(atTerminator);
  EXPECT_EQ(TotalSize, 8);
  EXPECT_EQ(mem.Trace({MemOp::PumpMessages}), "PP");
  ExpectClean();
}

// The pre-scan alone: the total, whether it met a terminator, one pump per entry.
TEST_F(ArchiveTest, PreScan) {
  const RawEntry a = {"a.txt", "12345"};
  EntryHeader attributesOnly = {0, 0, 0, 0, 1};
  const struct {
    const char* Label;
    std::function<void(ArchiveTest&)> Make;
    uint32_t Code;
    bool AtTerminator;
    int32_t Total;
    int Pumps;
  } cases[] = {
      {"nothing appended", [](ArchiveTest& t) { t.mem.Host = std::string(size_t(Start), 'H'); }, 0,
       false, 0, 0},
      {"terminator only", [](ArchiveTest& t) { t.Load({}); }, 0, true, 0, 0},
      {"terminator with RunFlag 1", [&](ArchiveTest& t) { t.Load({a}, Terminator(1)); }, 0, true, 5, 1},
      {"all entries empty", [](ArchiveTest& t) { t.Load({{"x", ""}, {"y", ""}, {"z", ""}}); }, 0, true, 0, 3},
      {"a header with only Attributes set is an entry",
       [&](ArchiveTest& t) { t.Load({}, EncodeHeader(attributesOnly) + std::string(4, '\0') + Terminator()); },
       0, true, 0, 1},
      {"data past the end of the file", [&](ArchiveTest& t) { t.Load({Sizes(a, 5, 1000)}); }, 0,
       false, 1000, 1},
      {"header cut short", [&](ArchiveTest& t) { t.Load({a}, Terminator().substr(0, 10)); },
       ErrorHandleEof, false, 5, 1},
      {"negative NameLength", [&](ArchiveTest& t) { t.Load({a, Sizes(a, -1, 5)}); },
       ErrorBadExeFormat, false, 5, 1},
      {"negative DataSize", [&](ArchiveTest& t) { t.Load({Sizes(a, 5, -5)}); }, ErrorBadExeFormat,
       false, 0, 0},
      // Nothing is made for an archive the pre-scan refuses, so it must see the smallest one too.
      {"DataSize -1", [&](ArchiveTest& t) { t.Load({a, Sizes(a, 5, -1)}); }, ErrorBadExeFormat, false, 5, 1},
      {"entry reaching past 2^31-1", [&](ArchiveTest& t) { t.Load({Sizes(a, 5, 0x7FFFF000)}); }, 0,
       false, 0x7FFFF000, 1},
      {"entry end wrapping to its own start", [](ArchiveTest& t) { t.Load({WrapEntry}); }, 0, false,
       0x7FFFFFEC, 1},
      // A sparse host of 2 GiB - 1 holding two entries of 1 GiB each.
      {"total past 2^31-1",
       [&](ArchiveTest& t) {
         const RawEntry half = Sizes({"h", ""}, 1, 0x40000000);
         t.Load({half}, "");
         t.mem.HostExtents[Start + 22 + 0x40000000] = EncodeEntry(half);
         t.mem.HostSize = 0x7FFFFFFF;
       },
       ErrorBadExeFormat, false, 0x40000000, 1},
      {"total of exactly 2^31-1",
       [&](ArchiveTest& t) {
         const RawEntry half = Sizes({"h", ""}, 1, 0x40000000);
         t.Load({half}, "");
         t.mem.HostExtents[Start + 22 + 0x40000000] = EncodeEntry(Sizes({"r", ""}, 1, 0x3FFFFFFF));
         t.mem.HostSize = 0x7FFFFFFF;
       },
       0, false, 0x7FFFFFFF, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Reset();
    c.Make(*this);
    bool atTerminator = true;
    ExpectResult(Scan(&atTerminator), c.Code, SubjectHostPath);
    if (c.Code == 0) {
      EXPECT_EQ(atTerminator, c.AtTerminator);
    }
    EXPECT_EQ(TotalSize, c.Total);
    EXPECT_EQ(mem.Trace({MemOp::PumpMessages, MemOp::RefreshProgress}), std::string(size_t(c.Pumps), 'P'));
    EXPECT_LE(mem.Count(MemOp::Read), c.Pumps + 1);
  }
}

// Names and sizes that the extraction must refuse, or that fail to create. The table lists
// what exists afterwards, the directories made and the paths listed.
TEST_F(ArchiveTest, EntryNames) {
  const RawEntry ok = {"ok.txt", "fine"};
  const std::string fits(size_t(MaxPathChars) - Work.size(), 'n');
  const std::string long1 = fits + "n";
  const std::string huge(5000, 'h');
  RawEntry readOnly = {"same.txt", "old", 0, 0x50210000, 0x01};
  const struct {
    const char* Label;
    std::vector<RawEntry> Entries;
    uint32_t Code;
    FailureSubject Subject;
    std::string Message;  // the whole output path of a failure about it
    std::vector<std::pair<std::string, std::string>> Files;
    std::vector<std::string> Dirs;
    std::vector<std::string> Listed;
  } cases[] = {
      {"CR in a name", {ok, {"a\rb", "x"}}, ErrorBadExeFormat, SubjectHostPath, "",
       {{"ok.txt", "fine"}}, {}, {"ok.txt"}},
      {"dot-dot inside", {{"a\\..\\b", "x"}}, ErrorBadExeFormat, SubjectHostPath, "", {}, {}, {}},
      {"dot-dot first", {{"..\\x", "x"}}, ErrorBadExeFormat, SubjectHostPath, "", {}, {}, {}},
      {"leading backslash", {{"\\x", "x"}}, ErrorBadExeFormat, SubjectHostPath, "", {}, {}, {}},
      {"leading slash", {{"/x", "x"}}, ErrorBadExeFormat, SubjectHostPath, "", {}, {}, {}},
      // Names of one byte are checked like any other; only the empty name is left to the create.
      {"one dot", {{".", "x"}}, ErrorBadExeFormat, SubjectHostPath, "", {}, {}, {}},
      {"one colon", {{":", "x"}}, ErrorBadExeFormat, SubjectHostPath, "", {}, {}, {}},
      {"one backslash", {{"\\", "x"}}, ErrorBadExeFormat, SubjectHostPath, "", {}, {}, {}},
      {"one control character", {{"\x01", "x"}}, ErrorBadExeFormat, SubjectHostPath, "", {}, {}, {}},
      {"device name after a good entry", {ok, {"nul.txt", "x"}}, ErrorBadExeFormat, SubjectHostPath,
       "", {{"ok.txt", "fine"}}, {}, {"ok.txt"}},
      {"negative NameLength", {ok, Sizes(ok, -3, 4)}, ErrorBadExeFormat, SubjectHostPath, "",
       {{"ok.txt", "fine"}}, {}, {"ok.txt"}},
      {"negative DataSize", {Sizes({"d\\x", "abcd"}, 3, -1)}, ErrorBadExeFormat, SubjectHostPath, "",
       {}, {}, {}},
      {"entry end wrapping to its own start", {WrapEntry}, ErrorHandleEof, SubjectHostPath, "", {},
       {}, {}},
      {"path of 259 characters", {{fits, "x"}}, 0, SubjectHostPath, "", {{fits, "x"}}, {}, {fits}},
      {"path of 260 characters", {{long1, "x"}}, ErrorFilenameExcedRange, SubjectOutputPath,
       Work + long1, {}, {}, {}},
      {"path far too long", {{huge, "x"}}, ErrorFilenameExcedRange, SubjectOutputPath,
       Work + huge.substr(0, 1024 - Work.size()) + "...", {}, {}, {}},
      // Refused for its name first: the package is unsound, not merely too deep for this folder.
      {"too long and climbing", {{"..\\" + std::string(300, 'a'), "x"}}, ErrorBadExeFormat, SubjectHostPath,
       "", {}, {}, {}},
      {"name ending in a backslash", {{"sub\\", "x"}}, MemErrorInvalidName, SubjectOutputPath,
       Work + "sub\\", {}, {"sub"}, {"sub\\"}},
      {"empty name", {{"", "x"}}, MemErrorInvalidName, SubjectOutputPath, Work, {}, {}, {""}},
      // Windows reads a run of separators as one: the folder before it is made, and the file
      // lands in it.
      {"an empty component", {{"a\\\\b.txt", "x"}}, 0, SubjectHostPath, "", {{"a\\b.txt", "x"}}, {"a"},
       {"a\\\\b.txt"}},
      {"forward slashes make no directories", {{"a/b.txt", "x"}}, MemErrorPathNotFound,
       SubjectOutputPath, Work + "a/b.txt", {}, {}, {"a/b.txt"}},
      {"forward slashes into a directory made before", {{"a\\x", "1"}, {"a/b.txt", "2"}}, 0,
       SubjectHostPath, "", {{"a\\x", "1"}, {"a\\b.txt", "2"}}, {"a"}, {"a\\x", "a/b.txt"}},
      {"same name twice", {{"same.txt", "old"}, {"same.txt", "new"}}, 0, SubjectHostPath, "",
       {{"same.txt", "new"}}, {}, {"same.txt", "same.txt"}},
      {"same name twice, the first read-only", {readOnly, {"same.txt", "new"}}, MemErrorAccessDenied,
       SubjectOutputPath, Work + "same.txt", {{"same.txt", "old"}}, {}, {"same.txt", "same.txt"}},
      {"high bytes", {{"\x80\\\xE9t\xE9\xFF", "x"}}, 0, SubjectHostPath, "",
       {{"\x80\\\xE9t\xE9\xFF", "x"}}, {"\x80"}, {"\x80\\\xE9t\xE9\xFF"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Reset();
    Load(c.Entries);
    StageResult result = Extract();
    ExpectResult(result, c.Code, c.Subject);
    if (c.Subject == SubjectOutputPath) {
      EXPECT_EQ(std::string(walk.OutputPath), c.Message);
    }
    std::set<std::string> expected, present;
    for (const auto& f : c.Files) {
      expected.insert(Work + f.first);
      const MemFile* file = mem.File(Work + f.first);
      if (file) {
        EXPECT_EQ(file->Bytes, f.second);
      }
    }
    for (const auto& f : mem.Files) present.insert(f.first);
    EXPECT_EQ(present, expected);
    std::vector<std::string> dirs;
    for (const std::string& d : c.Dirs) dirs.push_back(Work + d);
    EXPECT_EQ(mem.MadeDirectories, dirs);
    EXPECT_EQ(std::string(TextZ(ExtractedList)), Listed(c.Listed));
    ExpectClean();
  }
}

// Names whose last character has the trail byte 0x5C (0x81 is a lead byte here): a directory
// of that name is made whole, and a file of that name needs no directory.
TEST_F(ArchiveTest, DoubleByteNames) {
  mem.LeadBytes = {0x81};
  Load({{"\x81\\\\f.txt", "x", 1}, {"x\x81\\", "y"}});
  ExpectResult(Run(), 0, SubjectHostPath);
  EXPECT_EQ(mem.MadeDirectories, std::vector<std::string>{Work + "\x81\\"});
  EXPECT_NE(mem.File(Work + "\x81\\\\f.txt"), nullptr);
  EXPECT_NE(mem.File(Work + "x\x81\\"), nullptr);
}

// A name that exists already is replaced only when an earlier entry of this run made it; anything
// else there (planted, left over) fails the run naming the path, untouched. A fault stands in for
// the file system's answer where the in-memory one, which compares names case-sensitively,
// would not find the name taken.
TEST_F(ArchiveTest, ExistingNames) {
  const struct {
    const char* Label;
    std::vector<RawEntry> Entries;
    std::function<void(MemPlatform&)> Prepare;
    uint32_t Code;
    std::string Message;         // the output path named
    std::string Creates;         // each Create: 'n' as new, 'r' replacing
    std::vector<std::string> Files;  // below the workspace afterwards, with "=content"
  } cases[] = {
      {"someone else's file", {{"x.txt", "ours"}},
       [](MemPlatform& m) { m.Files[Work + "x.txt"].Bytes = "theirs"; }, ErrorFileExists, "x.txt", "n",
       {"x.txt=theirs"}},
      {"someone else's file in a folder", {{"a.txt", "ours"}, {"sub\\x.txt", "ours"}},
       [](MemPlatform& m) {
         m.AddDirectoryTree(Work + "sub");
         m.Files[Work + "sub\\x.txt"].Bytes = "theirs";
       },
       ErrorFileExists, "sub\\x.txt", "nn", {"a.txt=ours", "sub\\x.txt=theirs"}},
      {"a folder of that name", {{"x.txt", "ours"}}, [](MemPlatform& m) { m.AddDirectoryTree(Work + "x.txt"); },
       ErrorFileExists, "x.txt", "n", {}},
      {"a link of that name", {{"x.txt", "ours"}},
       [](MemPlatform& m) {
         m.AddDirectoryTree("C:\\V");
         m.Files["C:\\V\\x.txt"].Bytes = "theirs";
         m.AddLink(Work + "x.txt", "C:\\V\\x.txt", false);
       },
       ErrorFileExists, "x.txt", "n", {}},
      {"the system says the name is taken", {{"x.txt", "ours"}},
       [](MemPlatform& m) { m.FailCall(MemOp::Create, 1, ErrorAlreadyExists); }, ErrorAlreadyExists, "x.txt",
       "n", {}},
      {"a later entry of the same name", {{"x.txt", "first"}, {"y.txt", "y"}, {"x.txt", "second"}},
       [](MemPlatform&) {}, 0, "", "nnnr", {"x.txt=second", "y.txt=y"}},
      {"a later entry of the same name in other case", {{"dir\\x.txt", "first"}, {"DIR\\X.TXT", "second"}},
       [](MemPlatform& m) {
         m.AddDirectoryTree(Work + "DIR");
         m.FailCall(MemOp::Create, 2, ErrorFileExists);
       },
       0, "", "nnr", {"DIR\\X.TXT=second", "dir\\x.txt=first"}},
      // 0x81 0x61 and 0x81 0x41 are two different double-byte characters.
      {"a trail byte in other case is another name", {{"\x81" "a", "first"}, {"\x81" "A", "second"}},
       [](MemPlatform& m) {
         m.LeadBytes = {0x81};
         m.FailCall(MemOp::Create, 2, ErrorFileExists);
       },
       ErrorFileExists, "\x81" "A", "nn", {"\x81" "a=first"}},
      {"other letters of the code page in other case are taken as other names",
       {{"\xE9t\xE9", "first"}, {"\xC9T\xC9", "second"}},
       [](MemPlatform& m) { m.FailCall(MemOp::Create, 2, ErrorFileExists); }, ErrorFileExists, "\xC9T\xC9", "nn",
       {"\xE9t\xE9=first"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Reset();
    c.Prepare(mem);
    Load(c.Entries);
    StageResult result = Extract();
    ExpectResult(result, c.Code, SubjectOutputPath);
    if (c.Code) {
      EXPECT_EQ(std::string(walk.OutputPath), Work + c.Message);
    }
    std::string creates;
    for (const MemCall& call : mem.Log)
      if (call.Op == MemOp::Create) creates += call.Size ? 'r' : 'n';
    EXPECT_EQ(creates, c.Creates);
    std::vector<std::string> files;
    for (const auto& f : mem.Files)
      if (f.first.compare(0, Work.size(), Work) == 0) files.push_back(f.first.substr(Work.size()) + "=" + f.second.Bytes);
    EXPECT_EQ(files, c.Files);
    if (mem.File("C:\\V\\x.txt")) {
      EXPECT_EQ(mem.File("C:\\V\\x.txt")->Bytes, "theirs");
    }
    ExpectClean();
  }
}

// The list is searched only after a name turned out to be taken: many distinct names create each
// file once, as new.
TEST_F(ArchiveTest, DistinctNamesAreCreatedOnceAsNew) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < 300; ++i) entries.push_back({"d" + std::to_string(i % 7) + "\\f" + std::to_string(i), "x"});
  entries[0].RunFlag = 1;
  Load(entries);
  ExpectResult(Run(), 0, SubjectHostPath);
  EXPECT_EQ(mem.Count(MemOp::Create), 300);
  for (const MemCall& call : mem.Log) {
    if (call.Op == MemOp::Create) {
      EXPECT_EQ(call.Size, 0) << call.Path;
    }
  }
}

// The folders of an entry are checked (and made) unless they are the folders of the entry
// before, which the walk has just found or made; a failed check is not remembered, and every
// extraction starts with nothing remembered.
TEST_F(ArchiveTest, FolderOfThePreviousEntryIsNotCheckedAgain) {
  const struct {
    const char* Label;
    std::vector<std::string> Names;
    std::function<void(MemPlatform&)> Prepare;
    std::vector<std::string> Queried;  // GetAttributes, below the workspace ("" for itself)
    std::vector<std::string> Made;
  } cases[] = {
      {"folders in a row", {"a\\1", "a\\2", "a\\b\\3", "a\\4", "c\\5", "6", "7", "c/8"},  // "/" separates no folder here
       [](MemPlatform&) {},
       {"\\a", "", "\\a\\b", "\\a", "\\a", "\\c", "", ""},
       {"a", "a\\b", "c"}},
      // The folder d exists, but its first check fails: the walk then tries to make it, which
      // fails too; the create still succeeds, and nothing is remembered from that entry.
      {"a failed check", {"a\\1", "d\\1", "a\\2", "d\\2", "d\\3"},
       [](MemPlatform& m) {
         m.AddDirectoryTree(Work + "d");
         m.FailCall(MemOp::GetAttributes, 3, 0);
       },
       {"\\a", "", "\\d", "", "\\a", "\\d"}, {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Reset();
    c.Prepare(mem);
    std::vector<RawEntry> entries;
    for (const std::string& name : c.Names) entries.push_back({name, "x"});
    Load(entries);
    ExpectResult(Extract(), 0, SubjectHostPath);
    std::vector<std::string> queried, made;
    for (const MemCall& call : mem.Log)
      if (call.Op == MemOp::GetAttributes) queried.push_back(call.Path.substr(Work.size() - 1));
    EXPECT_EQ(queried, c.Queried);
    for (const std::string& d : c.Made) made.push_back(Work + d);
    EXPECT_EQ(mem.MadeDirectories, made);
    EXPECT_EQ(mem.Count(MemOp::Create), int(c.Names.size()));
    ExpectClean();
  }

  // The same walk extracting again, after its folder went: the folder is made again.
  Reset();
  Load({{"e\\1", "x"}});
  ExpectResult(Extract(), 0, SubjectHostPath);
  mem.Files.clear();
  mem.Directories.erase(Work + "e");
  mem.HostPos = 0;
  ExpectResult(Extract(), 0, SubjectHostPath);
  EXPECT_EQ(mem.MadeDirectories, (std::vector<std::string>{Work + "e", Work + "e"}));
  EXPECT_NE(mem.File(Work + "e\\1"), nullptr);
}

TEST_F(ArchiveTest, ListHasPath) {
  mem.LeadBytes = {0x81};
  const std::string list = "C:\\W\\a.txt\rC:\\W\\sub\\B.txt\rC:\\W\\\x81" "a\rC:\\W\\\xE9\r";
  const struct {
    std::string Path;
    bool Listed;
  } cases[] = {
      {"C:\\W\\a.txt", true},
      {"c:\\w\\A.TXT", true},
      {"C:\\W\\SUB\\b.txt", true},
      {"C:\\W\\\x81" "a", true},
      {"C:\\W\\\x81" "A", false},  // another double-byte character
      {"C:\\W\\\xE9", true},
      {"C:\\W\\\xC9", false},      // perhaps the same file on Windows, taken as another
      {"C:\\W\\a.tx", false},
      {"C:\\W\\a.txt2", false},
      {"W\\a.txt", false},
      {"C:\\W\\sub/B.txt", false},  // the same file to Windows, but written otherwise: not replaced
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(ListHasPath(&fs, list.data(), uint32_t(list.size()), c.Path.data(), uint32_t(c.Path.size())), c.Listed);
  }
  EXPECT_FALSE(ListHasPath(&fs, list.data(), 0, "C:\\W\\a.txt", 10));
  // Only whole lines: the first line's path is not in the list cut before its CR.
  EXPECT_FALSE(ListHasPath(&fs, list.data(), 10, "C:\\W\\a.txt", 10));
  EXPECT_TRUE(ListHasPath(&fs, list.data(), 11, "C:\\W\\a.txt", 10));
}

// The whole walk from a known start: the decision whether the head extracts, the reason for each
// refusal of its own, the room check between the passes, and the close of the host file before
// the check for a file to run.
TEST_F(ArchiveTest, WalkFromStart) {
  const RawEntry run = {"run.exe", "program", 1};
  const RawEntry data = {"d\\data.bin", Pattern(1000)};
  RawEntry badSum = data;
  badSum.OverrideChecksum = true;
  badSum.Checksum = 1;
  const struct {
    const char* Label;
    std::vector<RawEntry> Entries;
    std::string Tail;
    uint32_t Code;
    WalkRefusal Refusal;
    bool Extracted;  // the extraction ran to its end: the host file was closed
  } cases[] = {
      {"sound", {data, run}, Terminator(), 0, RefusedNothing, true},
      {"nothing appended", {}, "", ErrorBadExeFormat, RefusedNoTerminator, false},
      {"no terminator", {data, run}, "", ErrorBadExeFormat, RefusedNoTerminator, false},
      {"terminator cut short", {data, run}, Terminator().substr(0, 16), ErrorHandleEof, RefusedNothing, false},
      {"only the terminator", {}, Terminator(), ErrorBadExeFormat, RefusedNoData, false},
      {"no data", {{"run.exe", "", 1}}, Terminator(), ErrorBadExeFormat, RefusedNoData, false},
      {"negative size", {run, Sizes(data, 10, -1)}, Terminator(), ErrorBadExeFormat, RefusedNegativeSize, false},
      {"name refused", {data, {"..\\run.exe", "x", 1}}, Terminator(), ErrorBadExeFormat, RefusedName, false},
      {"checksum", {badSum, run}, Terminator(), ErrorBadExeFormat, RefusedChecksum, false},
      {"nothing flagged", {data, {"run.exe", "x"}}, Terminator(), ErrorBadExeFormat, RefusedNoRunFile, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Reset();
    Load(c.Entries, c.Tail);
    StageResult result = WalkArchiveFrom(&walk, Start);
    ExpectResult(result, c.Code, SubjectHostPath);
    EXPECT_EQ(walk.Refusal, c.Refusal);
    EXPECT_EQ(mem.HostClosed, c.Extracted);
    EXPECT_EQ(host.Methods == nullptr, c.Extracted);
    if (c.Code == 0) {
      EXPECT_STREQ(RunFile, (Work + "run.exe").c_str());
      EXPECT_EQ(DoneSize, TotalSize);
    }
    ExpectClean();
  }
}

// The room check runs once, between the passes, with the total; its refusal comes back as it
// is, before anything is made.
TEST_F(ArchiveTest, RoomIsCheckedBetweenThePasses) {
  static int32_t askedFor;
  static int calls;
  static const char* const Text = "C:\\   (1 kB<2 kB)";
  calls = 0;
  Load({{"a.bin", Pattern(2000)}, {"run.exe", "x", 1}});
  walk.CheckRoom = [](int32_t total) {
    ++calls;
    askedFor = total;
    return StageResult{ErrorDiskFull, Text};
  };
  StageResult result = WalkArchiveFrom(&walk, Start);
  EXPECT_EQ(result.Code, ErrorDiskFull);
  EXPECT_EQ(result.Subject, Text);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(askedFor, 2001);
  EXPECT_EQ(mem.Count(MemOp::Create), 0);
  EXPECT_EQ(mem.Trace({MemOp::PumpMessages}), "PP");

  Reset();
  Load({{"a.bin", Pattern(2000)}, {"run.exe", "x", 1}});
  walk.CheckRoom = [](int32_t) { return StageOk(); };
  EXPECT_EQ(WalkArchiveFrom(&walk, Start).Code, 0u);
  EXPECT_EQ(mem.Count(MemOp::Create), 2);
}

// A failing close of the host file is the host's failure; the walk does not go on to the check
// for a file to run.
TEST_F(ArchiveTest, HostCloseFailure) {
  Load({{"a.txt", "x"}});  // nothing flagged: only the close can come first
  mem.FailCall(MemOp::Close, 2, 6);  // the output file's close, then the host's
  StageResult result = WalkArchiveFrom(&walk, Start);
  ExpectResult(result, 6, SubjectHostPath);
  EXPECT_EQ(walk.Refusal, RefusedNothing);
  EXPECT_EQ(host.Methods, nullptr);
}

// The entries the walk reports, each once its name is read and before anything is made for it.
TEST_F(ArchiveTest, EntriesAreObservedBeforeTheyAreMade) {
  struct Seen {
    std::vector<std::string> Names;
    MemPlatform* Mem;
    std::vector<int> CreatesBefore;
  } seen = {{}, &mem, {}};
  walk.Observer = &seen;
  walk.OnEntry = [](void* observer, const EntryHeader& header, const char* name, uint32_t length) {
    Seen* s = static_cast<Seen*>(observer);
    s->Names.push_back(std::string(name, length) + (header.RunFlag ? "*" : ""));
    s->CreatesBefore.push_back(s->Mem->Count(MemOp::Create));
  };
  const std::string tooLong(300, 'n');
  Load({{"a.txt", "1"}, {"b\\c.txt", "2", 1}, {"nul.txt", "3"}});
  EXPECT_EQ(WalkArchiveFrom(&walk, Start).Code, ErrorBadExeFormat);
  EXPECT_EQ(seen.Names, (std::vector<std::string>{"a.txt", "b\\c.txt*", "nul.txt"}));
  EXPECT_EQ(seen.CreatesBefore, (std::vector<int>{0, 1, 2}));

  Reset();
  seen = {{}, &mem, {}};
  walk.Observer = &seen;
  walk.OnEntry = [](void* observer, const EntryHeader&, const char* name, uint32_t length) {
    static_cast<Seen*>(observer)->Names.push_back(std::string(name, length));
  };
  Load({{tooLong, "x", 1}});
  StageResult result = WalkArchiveFrom(&walk, Start);
  ExpectResult(result, ErrorFilenameExcedRange, SubjectOutputPath);
  EXPECT_EQ(seen.Names, std::vector<std::string>{tooLong});
}

// Where the archive begins: behind the sections of a PE image; a file without them is refused
// as holding no archive, before anything is read behind them.
TEST_F(ArchiveTest, WalkFindsTheArchiveBehindTheSections) {
  std::string image(size_t(Start), '\0');
  image[0] = 'M';
  image[1] = 'Z';
  image[60] = 0x40;
  image.replace(0x40, 4, std::string("PE\0\0", 4));
  image[0x46] = 1;  // one section
  const size_t section = 0x40 + 24;
  image[section + 17] = 0x02;  // SizeOfRawData 0x200
  image[section + 21] = 0x02;  // PointerToRawData 0x200: the section ends at Start
  mem.Host = image + EncodeEntry({"run.exe", "x", 1}) + Terminator();
  EXPECT_EQ(WalkArchive(&walk).Code, 0u);
  EXPECT_EQ(walk.PayloadStart, Start);
  EXPECT_NE(mem.File(Work + "run.exe"), nullptr);

  Reset();
  mem.Host = std::string(size_t(Start), 'H') + EncodeEntry({"run.exe", "x", 1}) + Terminator();
  StageResult result = WalkArchive(&walk);
  ExpectResult(result, ErrorBadExeFormat, SubjectHostPath);
  EXPECT_EQ(walk.Refusal, RefusedNoArchive);
  EXPECT_EQ(walk.PayloadStart, 0);
  EXPECT_EQ(mem.HostReadEnd, 6);  // "HH" instead of "MZ", then the 4 bytes of a signature
}

}  // namespace
