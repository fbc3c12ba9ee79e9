#include "archive_extract.h"

#include <string.h>

#include "archive_format.h"
#include "workspace.h"

namespace {

uint8_t CopyBuffer[CopyChunk];

// Output path of the current entry; longer names are kept only for the message, cut at
// MessagePathCap characters.
const uint32_t MessagePathCap = 1024;
char OutputPath[MessagePathCap + 4];

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Names that Windows opens as a device in any folder, whatever extension follows: compared with
// a component's part before its first '.', trailing blanks dropped, in any case. COM and LPT
// take a digit or one of the superscripts 1, 2, 3 (0xB9, 0xB2, 0xB3 in the Western code page).
bool IsDeviceName(const char* part, int32_t length) {
  static const char Devices[] = "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0";
  while (length > 0 && part[length - 1] == ' ') --length;
  if (length == 4 && ((Upper(part[0]) == 'C' && Upper(part[1]) == 'O' && Upper(part[2]) == 'M') ||
                      (Upper(part[0]) == 'L' && Upper(part[1]) == 'P' && Upper(part[2]) == 'T'))) {
    uint8_t d = uint8_t(part[3]);
    return (d >= '0' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3;
  }
  for (const char* device = Devices; *device; device += strlen(device) + 1) {
    int32_t i = 0;
    while (i < length && device[i] && Upper(part[i]) == device[i]) ++i;
    if (i == length && !device[i]) return true;
  }
  return false;
}

// One component of a name, between separators (possibly empty).
bool IsSafeComponent(const char* part, int32_t length) {
  if (length == 0) return true;
  bool dotsAndBlanks = true;
  int32_t base = length;
  for (int32_t i = 0; i < length; ++i) {
    char c = part[i];
    if (uint8_t(c) < 0x20 || c == ':') return false;
    if (c != '.' && c != ' ') dotsAndBlanks = false;
    if (c == '.' && base == length) base = i;
  }
  return !dotsAndBlanks && !IsDeviceName(part, base);
}

// Names compared as the file system compares them: ASCII letters in either case, except a
// trail byte of a double-byte character, which is a different character in either case. Other
// bytes (letters of the code page beyond ASCII included) must be equal: such names may be the
// same file, and are then taken as different, which only refuses more.
bool SamePathText(const char* a, const char* b, uint32_t n) {
  bool trail = false;
  for (uint32_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x != y && (trail || Upper(x) != Upper(y))) return false;
    trail = !trail && Platform->IsLeadByte(uint8_t(x));
  }
  return true;
}

}  // namespace

const char* OutputPathForMessage() { return OutputPath; }

bool ListHasPath(const char* list, uint32_t length, const char* path, uint32_t pathLength) {
  // From the end: the entry that made a repeated name is most often the one just before.
  uint32_t end = length;  // one past the CR of the line looked at
  while (end > 0) {
    uint32_t start = end - 1;
    while (start > 0 && list[start - 1] != '\r') --start;
    if (end - 1 - start == pathLength && SamePathText(list + start, path, pathLength)) return true;
    end = start;
  }
  return false;
}

bool IsSafeEntryName(const char* name, int32_t length) {
  if (length <= 0 || IsSeparator(name[0])) return false;
  int32_t componentStart = 0;
  for (int32_t i = 0; i <= length; ++i) {
    if (i == length || IsSeparator(name[i])) {
      if (!IsSafeComponent(name + componentStart, i - componentStart)) return false;
      componentStart = i + 1;
    }
  }
  return true;
}

StageResult ScanArchive(FileRef host, int32_t start, bool* atTerminator) {
  *atTerminator = false;
  int32_t offset = start;
  for (;;) {
    int32_t size;
    uint32_t rc = Platform->GetSize(host, &size);
    if (rc) return HostFailure(rc);
    if (offset < 0 || offset >= size) return StageOk();
    EntryHeader header;
    if ((rc = Platform->SetPos(host, offset)) || (rc = Platform->Read(host, &header, sizeof header)))
      return HostFailure(rc);
    if (IsTerminator(header)) {
      *atTerminator = true;
      return StageOk();
    }
    if (header.NameLength < 0 || header.DataSize < 0) return HostFailure(ErrorBadExeFormat);
    int64_t next = int64_t(offset) + EntryOverhead + header.NameLength + header.DataSize;
    int64_t total = int64_t(TotalSize) + header.DataSize;
    if (total > INT32_MAX) return HostFailure(ErrorBadExeFormat);
    TotalSize = int32_t(total);
    Platform->PumpMessages();
    if (next > INT32_MAX) return StageOk();  // runs past any possible end: no terminator
    offset = int32_t(next);
  }
}

namespace {

// Reads the name of an entry into OutputPath behind WorkDir and checks it.
StageResult ReadOutputPath(FileRef host, const EntryHeader& header, uint32_t* pathLength) {
  uint32_t base = uint32_t(strlen(WorkDir));
  memcpy(OutputPath, WorkDir, base + 1);
  uint32_t nameLength = uint32_t(header.NameLength);
  if (base + uint64_t(nameLength) > uint64_t(MaxPathChars)) {
    // Too long to create: read what fits the message and report the path as far as it goes.
    uint32_t shown = nameLength < MessagePathCap - base ? nameLength : MessagePathCap - base;
    uint32_t rc = Platform->Read(host, OutputPath + base, int32_t(shown));
    if (rc) return HostFailure(rc);
    OutputPath[base + shown] = 0;
    if (shown < nameLength) memcpy(OutputPath + base + shown, "...", 4);
    if (!IsSafeEntryName(OutputPath + base, int32_t(shown))) return HostFailure(ErrorBadExeFormat);
    return OutputFailure(ErrorFilenameExcedRange);
  }
  uint32_t rc = Platform->Read(host, OutputPath + base, int32_t(nameLength));
  if (rc) return HostFailure(rc);
  OutputPath[base + nameLength] = 0;
  // An empty name stands for the workspace itself: its create fails and names that path.
  if (nameLength > 0 && !IsSafeEntryName(OutputPath + base, int32_t(nameLength)))
    return HostFailure(ErrorBadExeFormat);
  *pathLength = base + nameLength;
  return StageOk();
}

// Makes the directories of the output path: its parent part, of which EnsureDirectory drops one
// trailing backslash. A trail byte 0x5C of a double-byte character separates nothing.
void MakeParentDirectories(uint32_t pathLength) {
  char directory[MaxPathChars + 1];
  uint32_t cut = ParentPartLength(OutputPath, pathLength);
  memcpy(directory, OutputPath, cut);
  directory[cut] = 0;
  if (cut > 0) EnsureDirectory(directory);
}

// Copies the data and checks the checksum; the output file is still open on return.
StageResult CopyEntryData(FileRef host, FileRef out, const EntryHeader& header, uint32_t sum) {
  int32_t written = 0;
  uint32_t rc;
  while (written < header.DataSize) {
    int32_t chunk = header.DataSize - written <= CopyChunk ? header.DataSize - written : CopyChunk;
    if ((rc = Platform->Read(host, CopyBuffer, chunk))) return HostFailure(rc);
    if ((rc = Platform->Write(out, CopyBuffer, chunk))) return OutputFailure(rc);
    sum += ByteSum(CopyBuffer, size_t(chunk));
    written += chunk;
    DoneSize += chunk;
    Platform->RefreshProgress();
    Platform->PumpMessages();
  }
  uint8_t stored[4];
  if ((rc = Platform->Read(host, stored, 4))) return HostFailure(rc);
  uint32_t expected = uint32_t(stored[0]) | uint32_t(stored[1]) << 8 | uint32_t(stored[2]) << 16 |
                      uint32_t(stored[3]) << 24;
  if (expected != sum) return HostFailure(ErrorBadExeFormat);
  return StageOk();
}

}  // namespace

StageResult ExtractArchive(FileRef host, int32_t start) {
  uint32_t rc = Platform->SetPos(host, start);
  if (rc) return HostFailure(rc);
  for (;;) {
    int32_t position, size;
    if ((rc = Platform->GetPos(host, &position)) || (rc = Platform->GetSize(host, &size)))
      return HostFailure(rc);
    if (position >= size) return StageOk();
    EntryHeader header;
    if ((rc = Platform->Read(host, &header, sizeof header))) return HostFailure(rc);
    if (IsTerminator(header)) return StageOk();
    // The pre-scan refused these, but the file is shared for writing and may have changed.
    if (header.NameLength < 0 || header.DataSize < 0) return HostFailure(ErrorBadExeFormat);

    uint32_t pathLength = 0;
    StageResult result = ReadOutputPath(host, header, &pathLength);
    if (result.Code) return result;
    uint32_t sum = ByteSum(OutputPath + strlen(WorkDir), uint32_t(header.NameLength));
    if (header.RunFlag) memcpy(RunFile, OutputPath, pathLength + 1);
    if (!TextAppend(&ExtractedList, OutputPath, pathLength) || !TextAppend(&ExtractedList, "\r", 1))
      return HostFailure(ErrorNotEnoughMemory);
    MakeParentDirectories(pathLength);

    // A name that exists is replaced only when an earlier entry of this run made it, which only
    // a repeated name asks for: the list is searched only then.
    FileRef out = 0;
    rc = Platform->Create(OutputPath, false, &out);
    if ((rc == ErrorFileExists || rc == ErrorAlreadyExists) &&
        ListHasPath(ExtractedList.Data, ExtractedList.Length - pathLength - 1, OutputPath, pathLength))
      rc = Platform->Create(OutputPath, true, &out);
    if (rc) return OutputFailure(rc);
    result = CopyEntryData(host, out, header, sum);
    if (result.Code) {
      // Closed first, so that the clean-up can delete it.
      Platform->Close(out);
      return result;
    }
    Platform->SetTime(out, header.DosDateTime);
    if ((rc = Platform->Close(out))) return HostFailure(rc);
    Platform->SetAttributes(OutputPath, header.Attributes);
  }
}
