// libFuzzer target: the archive part of a run over hostile bytes, against the in-memory platform.
//
// One input is a 4-byte control block followed by the host file's archive bytes (the control
// block stands where a head would, so the archive starts at offset 4):
//   byte 0  bit 0: the double-byte lead bytes of code page 932 are in force
//           bit 1: pre-scan, then extract even when the pre-scan refused (the host file is
//                  shared for writing and may change between the two passes); without it the
//                  head's whole walk from the archive start runs (WalkArchiveFrom)
//           bit 2: the harness stores the right checksum in every entry it can walk to first
//   byte 1  the platform call to fail (0 or past the table: none)
//   byte 2  which call of it fails (1 to 16)
//   byte 3  bit 0: the read or write moves half its bytes; else the call fails with a code
//
// The run is modelled as the head runs it: the walk (pre-scan, the test of its result,
// extraction, the close of the host file, the check for a file to run), then a link to someone
// else's folder planted in the workspace as "zz" (when that name is free), then the head's own
// clean-up (the listed files, then the tree). Any of these aborts the process:
//   - a path that a write-side call (create, directory, attributes) names outside the workspace,
//     or one that Windows would resolve elsewhere: a ".."-like component, a ':' or a device name;
//   - an output file still open when the extraction returns;
//   - a delete of a file or directory that the run did not create, anything done through the
//     planted link, or the link itself removed;
//   - anything left of the workspace after the clean-up but the planted link (and the
//     workspace holding it), or a change to what was there before;
//   - a run reported as a success whose books do not add up (DoneSize, RunFile, the list), or a
//     result whose subject is not the host path or the output path (none for a success).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "archive_walk.h"
#include "archive_format.h"
#include "mem_platform.h"
#include "run_state.h"
#include "workspace.h"

namespace {

const char Work[] = "C:\\T\\~sfx00001234\\";
const std::string WorkKey = "C:\\T\\~sfx00001234";  // the workspace as a directory key
const std::string Victim = "C:\\T\\keep.txt";        // someone else's file beside the workspace
const std::string VictimDir = "C:\\T\\~sfx00001234x"; // a directory whose name extends the workspace's
const int32_t Start = 4;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "archive_fuzz: %s: ", what);
  for (unsigned char c : detail) {
    if (c >= 0x20 && c < 0x7F) std::fputc(c, stderr);
    else std::fprintf(stderr, "\\x%02X", c);
  }
  std::fputc('\n', stderr);
  std::abort();
}

bool IsSep(char c) { return c == '\\' || c == '/'; }

// True for a component that Windows opens as a device wherever it stands: the part before the
// first '.', blanks trimmed from its end, is one of the reserved names (any case).
bool IsDeviceComponent(const std::string& component) {
  std::string base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
  static const std::set<std::string> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  if (plain.count(base)) return true;
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
    unsigned char d = static_cast<unsigned char>(base[3]);
    return (d >= '0' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3;  // digits, superscripts
  }
  return false;
}

// Why the path would reach outside the workspace, or nullptr. The rules are Windows' path
// resolution, taken conservatively: every '\\' and '/' byte separates (a double-byte trail
// byte included), empty components collapse, a component of dots and blanks only is refused
// (".." climbs, and both Windows and Wine trim trailing dots and blanks), as are ':' (streams,
// drives) and device names.
const char* OutsideWorkspace(const std::string& path) {
  if (path.compare(0, sizeof Work - 1, Work) != 0) {
    // The workspace itself (its key, without the final backslash) is inside.
    return path == WorkKey ? nullptr : "not below the workspace";
  }
  std::string rest = path.substr(sizeof Work - 1);
  size_t begin = 0;
  while (begin <= rest.size()) {
    size_t end = begin;
    while (end < rest.size() && !IsSep(rest[end])) ++end;
    std::string component = rest.substr(begin, end - begin);
    if (!component.empty()) {
      if (component.find_first_not_of(". ") == std::string::npos) return "a dots-and-blanks component";
      if (component.find(':') != std::string::npos) return "a ':' in a component";
      for (unsigned char c : component)
        if (c < 0x20) return "a control character";
      if (IsDeviceComponent(component)) return "a device name";
    }
    begin = end + 1;
  }
  return nullptr;
}

bool Below(const std::string& key, const std::string& dir) {
  return key.size() > dir.size() && key.compare(0, dir.size(), dir) == 0 && key[dir.size()] == '\\';
}

// Stores the right checksum in every entry that a walk from the start can reach whole.
void FixChecksums(std::string* host) {
  int64_t at = Start;
  while (at + 17 <= int64_t(host->size())) {
    EntryHeader h;
    std::memcpy(&h, host->data() + at, sizeof h);
    if (IsTerminator(h) || h.NameLength < 0 || h.DataSize < 0) return;
    int64_t body = at + 17, sumAt = body + h.NameLength + int64_t(h.DataSize);
    if (sumAt + 4 > int64_t(host->size())) return;
    uint32_t sum = ByteSum(host->data() + body, size_t(sumAt - body));
    for (int i = 0; i < 4; ++i) (*host)[size_t(sumAt) + size_t(i)] = char(sum >> (8 * i));
    at = sumAt + 4;
  }
}

const MemOp FaultOps[] = {MemOp::Read,      MemOp::SetPos,        MemOp::GetPos,
                          MemOp::GetSize,   MemOp::Create,        MemOp::Write,
                          MemOp::Close,     MemOp::MakeDirectory, MemOp::GetAttributes,
                          MemOp::SetTime,   MemOp::SetAttributes};

void CheckWritePaths(const MemPlatform& mem) {
  for (const MemCall& call : mem.Log) {
    if (call.Op != MemOp::Create && call.Op != MemOp::MakeDirectory && call.Op != MemOp::SetAttributes)
      continue;
    if (const char* why = OutsideWorkspace(call.Path)) Fail(why, call.Path);
  }
}

void CheckBooks(const MemPlatform& mem, bool scanPassed, bool extracted) {
  std::string list = TextZ(ExtractedList);
  if (!list.empty() && list.back() != '\r') Fail("ExtractedList does not end in CR", list);
  std::set<std::string> listed;
  for (size_t begin = 0, cr; (cr = list.find('\r', begin)) != std::string::npos; begin = cr + 1) {
    std::string path = list.substr(begin, cr - begin);
    if (path.compare(0, sizeof Work - 1, Work) != 0) Fail("a listed path outside the workspace", path);
    listed.insert(MemDirectoryKey(path, &mem));
  }
  for (const std::string& created : mem.CreatedFiles)
    if (!listed.count(created)) Fail("a created file that is not listed", created);
  if (!extracted) return;
  if (scanPassed && DoneSize != TotalSize) Fail("DoneSize differs from TotalSize", "");
  if (RunFile[0] && !listed.count(MemDirectoryKey(RunFile, &mem))) Fail("RunFile is not listed", RunFile);
  if (RunFile[0] && !mem.File(RunFile)) Fail("RunFile does not exist", RunFile);
}

// Someone else's folder, and the link to it that is planted in the workspace after the
// extraction when its name is free there (as the started program or another process could).
const std::string LinkedDir = "C:\\V";
const std::string LinkedFile = "C:\\V\\a";
const std::string LinkedEmpty = "C:\\V\\d";
const std::string Planted = "C:\\T\\~sfx00001234\\zz";
const char HostPath[] = "C:\\pkg.exe";

// The run's clean-up (CleanUpWorkspace) over the in-memory file system, its rules
// checked: only what the run made goes, the planted link and what it leads to stay.
void CleanUp(MemPlatform& mem, const FileSystem* fs, bool planted) {
  std::set<std::string> allowed(mem.CreatedFiles.begin(), mem.CreatedFiles.end());
  allowed.insert(mem.MadeDirectories.begin(), mem.MadeDirectories.end());
  allowed.insert(WorkKey);
  mem.Log.clear();
  // A clock that only moves when paused: the passes repeat while something is in use.
  static uint32_t now;
  static const CleanUpClock clock = {nullptr, [](void*) { return now; },
                                     [](void*, uint32_t milliseconds) { now += milliseconds; }};
  CleanUpWorkspace(fs, &clock, ExtractedList.Data, ExtractedList.Length, Work);
  for (const std::string& key : mem.Removed)
    if (!allowed.count(key)) Fail("removal of what the run did not make", key);
  for (const MemCall& call : mem.Log)
    if (planted && call.Op == MemOp::SetAttributes && (call.Path == Planted || Below(call.Path, Planted)))
      Fail("attributes changed through the planted link", call.Path);
  if (mem.Misuses || !mem.Searches.empty()) Fail("a listing misused or left open", "");
  for (const auto& f : mem.Files)
    if (f.first == WorkKey || Below(f.first, WorkKey)) Fail("a file left behind", f.first);
  for (const std::string& d : mem.Directories)
    if ((d == WorkKey && !planted) || Below(d, WorkKey)) Fail("a directory left behind", d);
  if (planted && (mem.Links.size() != 1 || !mem.Links.count(Planted))) Fail("the planted link is gone", Planted);
  if (!mem.File(LinkedFile) || mem.File(LinkedFile)->Bytes != "linked" || !mem.Directories.count(LinkedEmpty))
    Fail("the linked folder changed", LinkedDir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < size_t(Start) || size > (1u << 20)) return -1;
  MemPlatform mem;
  const FileSystem fs = MemFileSystem(&mem);
  const ProgressSink progress = MemProgress(&mem);
  FileHandle host = MemHost(&mem);
  ResetRunState();
  std::strcpy(WorkDir, Work);
  mem.AddDirectoryTree(Work);
  mem.Directories.insert(VictimDir);
  mem.Files[Victim].Bytes = "not yours";
  mem.AddDirectoryTree(LinkedEmpty);
  mem.Files[LinkedFile].Bytes = "linked";
  const std::set<std::string> dirsBefore = mem.Directories;

  const uint8_t flags = data[0];
  if (flags & 1) {
    for (int b = 0x81; b <= 0x9F; ++b) mem.LeadBytes.insert(uint8_t(b));
    for (int b = 0xE0; b <= 0xFC; ++b) mem.LeadBytes.insert(uint8_t(b));
  }
  if (data[1] >= 1 && data[1] <= sizeof FaultOps / sizeof FaultOps[0]) {
    MemOp op = FaultOps[data[1] - 1];
    int nth = 1 + data[2] % 16;
    if ((data[3] & 1) && (op == MemOp::Read || op == MemOp::Write)) mem.ShortCall(op, nth);
    else mem.FailCall(op, nth, 1 + (data[3] >> 1));  // never 0: a failure never reads as success
  }
  mem.Host.assign(reinterpret_cast<const char*>(data), size);
  if (flags & 4) FixChecksums(&mem.Host);

  ArchiveWalk walk = ArchiveWalk();
  walk.Files = &fs;
  walk.Progress = &progress;
  walk.Host = &host;
  walk.HostPath = HostPath;
  AttachRunState(&walk);
  StageResult result;
  bool scanPassed = false, extracted = false;
  if (flags & 2) {
    bool atTerminator = false;
    result = ScanArchive(&walk, Start, &atTerminator);
    scanPassed = result.Code == 0 && TotalSize > 0 && atTerminator;
    if (result.Code == 0 && TotalSize < 0) Fail("a negative TotalSize passed the pre-scan", "");
    result = ExtractArchive(&walk, Start);
    extracted = result.Code == 0;
  } else {
    result = WalkArchiveFrom(&walk, Start);
    // The extraction ran to its end when the host file was closed.
    extracted = scanPassed = mem.HostClosed;
    if (result.Code == 0 && (!extracted || TotalSize <= 0 || !RunFile[0])) Fail("a success without a whole run", "");
    if (extracted != (host.Methods == nullptr)) Fail("the host file's methods after its close", "");
    if (walk.Refusal == RefusedNoRunFile && RunFile[0]) Fail("a run file refused as missing", RunFile);
    if (walk.Refusal != RefusedNothing && (result.Code != ErrorBadExeFormat || result.Subject != HostPath))
      Fail("a refusal reported otherwise", "");
  }
  if (!mem.OpenFiles.empty()) Fail("an output file left open", mem.OpenFiles.begin()->second);
  if (result.Code == 0 && result.Subject) Fail("a success with a subject", result.Subject);
  if (result.Code && result.Subject != HostPath && result.Subject != walk.OutputPath)
    Fail("a failure about something else", result.Subject ? result.Subject : "(none)");
  if (result.Subject == walk.OutputPath && !walk.OutputPath[0]) Fail("an output failure without a path", "");
  if (mem.Misuses) Fail("a call on an unknown or closed handle", "");
  CheckWritePaths(mem);
  CheckBooks(mem, scanPassed, extracted);
  mem.Faults.clear();  // the faults stand for the archive stages; the clean-up is checked whole
  bool planted = !mem.Files.count(Planted) && !mem.Directories.count(Planted);
  if (planted) mem.AddLink(Planted, LinkedDir);
  CleanUp(mem, &fs, planted);
  std::set<std::string> dirsAfter = dirsBefore;
  if (!planted) dirsAfter.erase(WorkKey);
  if (mem.Directories != dirsAfter) Fail("directories outside the workspace changed", "");
  if (!mem.File(Victim) || mem.File(Victim)->Bytes != "not yours") Fail("a foreign file changed", Victim);
  for (const auto& f : mem.Files)
    if (f.first != Victim && f.first != LinkedFile) Fail("a file outside the workspace", f.first);

  return 0;
}
