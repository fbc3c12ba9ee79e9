#include "archive_walk.h"

#include <string.h>

#include "entry_names.h"
#include "paths.h"
#include "payload_location.h"

namespace {

uint8_t CopyBuffer[CopyChunk];

StageResult HostFailure(const ArchiveWalk* walk, uint32_t code) { return StageResult{code, walk->HostPath}; }

StageResult OutputFailure(const ArchiveWalk* walk, uint32_t code) {
  return StageResult{code, walk->OutputPath};
}

StageResult Refuse(ArchiveWalk* walk, WalkRefusal why) {
  walk->Refusal = why;
  return HostFailure(walk, ErrorBadExeFormat);
}

uint32_t Pump(const ArchiveWalk* walk) { return walk->Progress->Pump(walk->Progress->Context); }

}  // namespace

bool ListHasPath(const FileSystem* fs, const char* list, uint32_t length, const char* path,
                 uint32_t pathLength) {
  // From the end: the entry that made a repeated name is most often the one just before.
  uint32_t end = length;  // one past the CR of the line looked at
  while (end > 0) {
    uint32_t start = end - 1;
    while (start > 0 && list[start - 1] != '\r') --start;
    if (SameFoldedText(fs, list + start, end - 1 - start, path, pathLength)) return true;
    end = start;
  }
  return false;
}

StageResult ScanArchive(ArchiveWalk* walk, int32_t start, bool* atTerminator) {
  FileHandle* host = walk->Host;
  *atTerminator = false;
  int32_t offset = start;
  for (;;) {
    int32_t size;
    uint32_t rc = host->Methods->GetSize(host, &size);
    if (rc) return HostFailure(walk, rc);
    if (offset < 0 || offset >= size) return StageOk();
    EntryHeader header;
    if ((rc = host->Methods->SetPos(host, offset)) || (rc = host->Methods->Read(host, &header, sizeof header)))
      return HostFailure(walk, rc);
    if (IsTerminator(header)) {
      *atTerminator = true;
      return StageOk();
    }
    if (header.NameLength < 0 || header.DataSize < 0) return Refuse(walk, RefusedNegativeSize);
    int64_t next = int64_t(offset) + EntryOverhead + header.NameLength + header.DataSize;
    int64_t total = int64_t(*walk->TotalSize) + header.DataSize;
    if (total > INT32_MAX) return Refuse(walk, RefusedTotalTooLarge);
    *walk->TotalSize = int32_t(total);
    if ((rc = Pump(walk))) return HostFailure(walk, rc);
    if (next > INT32_MAX) return StageOk();  // runs past any possible end: no terminator
    offset = int32_t(next);
  }
}

namespace {

// Reads the name of an entry into OutputPath behind WorkDir and checks it.
StageResult ReadOutputPath(ArchiveWalk* walk, const EntryHeader& header, uint32_t* pathLength) {
  FileHandle* host = walk->Host;
  char* path = walk->OutputPath;
  uint32_t base = uint32_t(strlen(walk->WorkDir));
  memcpy(path, walk->WorkDir, base + 1);
  uint32_t nameLength = uint32_t(header.NameLength);
  if (base + uint64_t(nameLength) > uint64_t(MaxPathChars)) {
    // Too long to create: read what fits the message and report the path as far as it goes.
    uint32_t shown = nameLength < MessagePathCap - base ? nameLength : MessagePathCap - base;
    uint32_t rc = host->Methods->Read(host, path + base, int32_t(shown));
    if (rc) return HostFailure(walk, rc);
    path[base + shown] = 0;
    if (shown < nameLength) memcpy(path + base + shown, "...", 4);
    if (walk->OnEntry) walk->OnEntry(walk->Observer, header, path + base, uint32_t(strlen(path + base)));
    if (!IsSafeEntryName(walk->Files, path + base, int32_t(shown))) return Refuse(walk, RefusedName);
    return OutputFailure(walk, ErrorFilenameExcedRange);
  }
  uint32_t rc = host->Methods->Read(host, path + base, int32_t(nameLength));
  if (rc) return HostFailure(walk, rc);
  path[base + nameLength] = 0;
  if (walk->OnEntry) walk->OnEntry(walk->Observer, header, path + base, nameLength);
  // An empty name stands for the workspace itself: its create fails and names that path.
  if (nameLength > 0 && !IsSafeEntryName(walk->Files, path + base, int32_t(nameLength))) return Refuse(walk, RefusedName);
  *pathLength = base + nameLength;
  return StageOk();
}

// Makes the directories of the output path: its parent part, of which EnsureDirectory drops the
// trailing backslashes. A trail byte 0x5C of a double-byte character separates nothing. The folder
// of the entry before, when this walk has just found or made it, is taken as it is: the output
// folder is the run's own, and sfxbuild stores names sorted, so most entries share their folder
// with the one before.
void MakeParentDirectories(ArchiveWalk* walk, uint32_t pathLength) {
  uint32_t cut = ParentPartLength(walk->Files, walk->OutputPath, pathLength);
  if (cut == 0) return;
  if (cut == walk->EnsuredLength && memcmp(walk->OutputPath, walk->EnsuredFolder, cut) == 0) return;
  char directory[MaxPathChars + 1];
  memcpy(directory, walk->OutputPath, cut);
  directory[cut] = 0;
  walk->EnsuredLength = 0;
  if (!EnsureDirectory(walk->Files, directory)) return;
  memcpy(walk->EnsuredFolder, directory, cut);
  walk->EnsuredLength = cut;
}

// Copies the data and checks the checksum; the output file is still open on return.
StageResult CopyEntryData(ArchiveWalk* walk, FileHandle* out, const EntryHeader& header, uint32_t sum) {
  FileHandle* host = walk->Host;
  int32_t written = 0;
  uint32_t rc;
  while (written < header.DataSize) {
    int32_t chunk = header.DataSize - written <= CopyChunk ? header.DataSize - written : CopyChunk;
    if ((rc = host->Methods->Read(host, CopyBuffer, chunk))) return HostFailure(walk, rc);
    if ((rc = out->Methods->Write(out, CopyBuffer, chunk))) return OutputFailure(walk, rc);
    sum += ByteSum(CopyBuffer, size_t(chunk));
    written += chunk;
    *walk->DoneSize += chunk;
    walk->Progress->Refresh(walk->Progress->Context);
    if ((rc = Pump(walk))) return HostFailure(walk, rc);
  }
  uint8_t stored[4];
  if ((rc = host->Methods->Read(host, stored, 4))) return HostFailure(walk, rc);
  uint32_t expected = uint32_t(stored[0]) | uint32_t(stored[1]) << 8 | uint32_t(stored[2]) << 16 |
                      uint32_t(stored[3]) << 24;
  if (expected != sum) return Refuse(walk, RefusedChecksum);
  return StageOk();
}

}  // namespace

StageResult ExtractArchive(ArchiveWalk* walk, int32_t start) {
  FileHandle* host = walk->Host;
  const FileSystem* fs = walk->Files;
  Text* list = walk->ExtractedList;
  walk->EnsuredLength = 0;
  uint32_t rc = host->Methods->SetPos(host, start);
  if (rc) return HostFailure(walk, rc);
  for (;;) {
    int32_t position, size;
    if ((rc = host->Methods->GetPos(host, &position)) || (rc = host->Methods->GetSize(host, &size)))
      return HostFailure(walk, rc);
    if (position >= size) return StageOk();
    EntryHeader header;
    if ((rc = host->Methods->Read(host, &header, sizeof header))) return HostFailure(walk, rc);
    if (IsTerminator(header)) return StageOk();
    // The pre-scan refused these, but the file is shared for writing and may have changed.
    if (header.NameLength < 0 || header.DataSize < 0) return Refuse(walk, RefusedNegativeSize);

    uint32_t pathLength = 0;
    StageResult result = ReadOutputPath(walk, header, &pathLength);
    if (result.Code) return result;
    const char* path = walk->OutputPath;
    uint32_t sum = ByteSum(path + strlen(walk->WorkDir), uint32_t(header.NameLength));
    if (header.RunFlag) memcpy(walk->RunFile, path, pathLength + 1);
    if (!TextAppend(list, path, pathLength) || !TextAppend(list, "\r", 1))
      return HostFailure(walk, ErrorNotEnoughMemory);
    MakeParentDirectories(walk, pathLength);

    // A name that exists is replaced only when an earlier entry of this walk made it, which only
    // a repeated name asks for: the list is searched only then.
    FileHandle out = {};
    rc = fs->Create(fs, path, false, &out);
    if ((rc == ErrorFileExists || rc == ErrorAlreadyExists) &&
        ListHasPath(fs, list->Data, list->Length - pathLength - 1, path, pathLength))
      rc = fs->Create(fs, path, true, &out);
    if (rc) return OutputFailure(walk, rc);
    result = CopyEntryData(walk, &out, header, sum);
    if (result.Code) {
      // Closed first, so that the clean-up can delete it.
      out.Methods->Close(&out);
      return result;
    }
    out.Methods->SetTime(&out, header.DosDateTime);
    // A failed close may have lost the file's data: the failure is the output file's.
    if ((rc = out.Methods->Close(&out))) return OutputFailure(walk, rc);
    fs->SetAttributes(fs, path, header.Attributes);
  }
}

StageResult WalkArchiveFrom(ArchiveWalk* walk, int32_t start) {
  walk->Refusal = RefusedNothing;
  bool atTerminator = false;
  StageResult result = ScanArchive(walk, start, &atTerminator);
  if (result.Code) return result;
  // The scan refuses negative sizes and totals past 2^31 - 1, so the total is never negative.
  if (!atTerminator) return Refuse(walk, RefusedNoTerminator);
  if (*walk->TotalSize == 0) return Refuse(walk, RefusedNoData);
  if (walk->CheckRoom && (result = walk->CheckRoom(*walk->TotalSize)).Code) return result;
  if ((result = ExtractArchive(walk, start)).Code) return result;
  FileHandle* host = walk->Host;
  uint32_t rc = host->Methods->Close(host);
  host->Methods = nullptr;
  if (rc) return HostFailure(walk, rc);
  if (!walk->RunFile[0]) return Refuse(walk, RefusedNoRunFile);
  return StageOk();
}

StageResult WalkArchive(ArchiveWalk* walk) {
  walk->Refusal = RefusedNothing;
  uint32_t rc = FindPayloadStart(walk->Host, &walk->PayloadStart);
  if (rc) return HostFailure(walk, rc);
  if (walk->PayloadStart == 0) return Refuse(walk, RefusedNoArchive);
  return WalkArchiveFrom(walk, walk->PayloadStart);
}
