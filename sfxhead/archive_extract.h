// The two passes over the archive: the pre-scan and the extraction.
#ifndef SFXHEAD_ARCHIVE_EXTRACT_H
#define SFXHEAD_ARCHIVE_EXTRACT_H

#include <stdint.h>

#include "run_state.h"

// Data bytes copied per read and write.
const int32_t CopyChunk = 524288;

// Hops from header to header from `start`, adding each entry's DataSize to TotalSize and pumping
// messages after each entry. *atTerminator tells whether it stopped at a terminator.
// Refuses (193) an entry with a negative NameLength or DataSize and a total past 2^31 - 1;
// an entry reaching past 2^31 - 1 ends the scan without a terminator.
StageResult ScanArchive(FileRef host, int32_t start, bool* atTerminator);

// Writes every entry below WorkDir, appending to ExtractedList, setting RunFile and DoneSize.
// A failure with SubjectOutputPath names OutputPathForMessage(). No output file is left open
// when it returns.
StageResult ExtractArchive(FileRef host, int32_t start);

// The output path that an output-file failure is about (it may be cut for display when the
// stored name is very long).
const char* OutputPathForMessage();

// A name that may be written below the workspace: non-empty, no byte below 0x20, no ".."
// component, no leading separator ("\" and "/" both separate).
bool IsSafeEntryName(const char* name, int32_t length);

#endif
