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

// True when list (paths each followed by one CR, length bytes) names path (pathLength bytes) as
// the file system would: ASCII letters match in either case (not as the trail byte of a
// double-byte character); every other byte must be equal.
bool ListHasPath(const char* list, uint32_t length, const char* path, uint32_t pathLength);

// A name that may be written below the workspace and nowhere else: non-empty, no leading
// separator ("\" and "/" both separate, a double-byte trail byte 0x5C included, which only
// refuses more), no byte below 0x20, no ':' (a stream or a drive), no component made of dots
// and blanks only (".." climbs; Windows and Wine trim trailing dots and blanks, Wine even
// turning "..." into ".."), and no component that names a device (CON, NUL, COM1, LPT1, ...,
// also with an extension: "nul.txt" opens the null device, not a file in the workspace).
bool IsSafeEntryName(const char* name, int32_t length);

#endif
