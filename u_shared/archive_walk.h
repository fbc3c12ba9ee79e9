// The walk of an archive: where it begins, the pre-scan, the test of its result, the extraction
// and the check that a file to run was found. This is the whole decision whether the head
// extracts a package: the head runs it on the user's machine, the builder runs it to list a
// package (over a file system that writes nothing) and to extract one (over a native one).
#ifndef U_SHARED_ARCHIVE_WALK_H
#define U_SHARED_ARCHIVE_WALK_H

#include <stdint.h>

#include "archive_format.h"
#include "file_system.h"
#include "text.h"

// Data bytes copied per read and write.
const int32_t CopyChunk = 524288;

// An output path too long to create is kept for the message up to this many characters, then
// "..." follows.
const uint32_t MessagePathCap = 1024;

// A stage's outcome: code 0, or a Win32 code and the text the failure is about: the host path
// given to the walk, the walk's output path, or a text of the failing check's own.
struct StageResult {
  uint32_t Code;
  const char* Subject;
};

inline StageResult StageOk() { return StageResult{0, nullptr}; }

// Why the walk refused an archive itself (code 193), for tools that say more than the code.
enum WalkRefusal : uint8_t {
  RefusedNothing,
  RefusedNoArchive,      // no PE sections with raw data: the payload start is 0
  RefusedNegativeSize,   // an entry with a negative NameLength or DataSize
  RefusedTotalTooLarge,  // the data sizes add up past 2^31 - 1
  RefusedNoTerminator,   // the pre-scan met the end of the file, or an entry reaching past it
  RefusedNoData,         // every entry is empty, or there is none
  RefusedName,           // a stored name that IsSafeEntryName refuses
  RefusedChecksum,       // an entry's stored checksum differs from its sum
  RefusedNoRunFile,      // no entry is flagged to run
};

// One walk: what it is given, the run's state it writes, and what it found.
struct ArchiveWalk {
  const FileSystem* Files;       // where the entries are written
  const ProgressSink* Progress;
  FileHandle* Host;              // the package, open for reading
  const char* HostPath;          // the subject of every failure about the package
  const char* WorkDir;           // the output folder, ending with "\"
  // Between the pre-scan and the extraction, with the total of the data sizes; may be null.
  StageResult (*CheckRoom)(int32_t totalSize);
  // Told of every entry whose header and name the extraction has read, before anything is made
  // for it; may be null. A name too long to extract comes cut as for the message.
  void (*OnEntry)(void* observer, const EntryHeader& header, const char* name, uint32_t nameLength);
  void* Observer;

  // The run's state, zero at the start; the head points these at its RunState.
  int32_t* TotalSize;            // the pre-scan adds each entry's DataSize
  int32_t* DoneSize;             // the extraction adds each chunk it wrote
  char* RunFile;                 // MaxPathChars + 1 bytes: the last flagged entry's output path
  Text* ExtractedList;           // every output path followed by one CR, in archive order

  // Found.
  int32_t PayloadStart;
  WalkRefusal Refusal;           // set with every 193 of the walk's own
  char OutputPath[MessagePathCap + 4];

  // The extraction's own: the folder part (up to its last separator) of the last output path
  // whose folders EnsureDirectory made or found, so that the next entry in that folder is not
  // checked again. Emptied at the start of an extraction and whenever EnsureDirectory fails.
  char EnsuredFolder[MaxPathChars + 1];
  uint32_t EnsuredLength;
};

// The whole walk, with Host positioned at 0: FindPayloadStart (0 refuses), ScanArchive, the
// refusal of an archive without a terminator or without data, CheckRoom, ExtractArchive, the
// close of Host (Methods set to null; on an earlier failure Host stays open), and the refusal
// when no entry was flagged to run.
StageResult WalkArchive(ArchiveWalk* walk);
// The same from a known archive start, without looking for one.
StageResult WalkArchiveFrom(ArchiveWalk* walk, int32_t start);

// Hops from header to header from `start`, adding each entry's DataSize to *TotalSize and
// pumping after each entry. *atTerminator tells whether it stopped at a terminator.
// Refuses (193) an entry with a negative NameLength or DataSize and a total past 2^31 - 1;
// an entry reaching past 2^31 - 1 ends the scan without a terminator.
StageResult ScanArchive(ArchiveWalk* walk, int32_t start, bool* atTerminator);

// Writes every entry from `start` below WorkDir, appending to ExtractedList, setting RunFile
// and DoneSize. The folders of an entry are made with EnsureDirectory (its result ignored: a
// folder that cannot be made fails the create), except when they are the folders of the entry
// before and EnsureDirectory succeeded for them. Refuses (193) a name that IsSafeEntryName
// refuses and a wrong checksum; an output path past MaxPathChars fails with
// ErrorFilenameExcedRange. An existing name is replaced only when an earlier entry of this walk
// made it. No output file is left open when it returns.
StageResult ExtractArchive(ArchiveWalk* walk, int32_t start);

// True when list (paths each followed by one CR, length bytes) names path (pathLength bytes) as
// the file system would: SameFoldedText (paths.h), letters in either case as the code page has
// them.
bool ListHasPath(const FileSystem* fs, const char* list, uint32_t length, const char* path,
                 uint32_t pathLength);

#endif
