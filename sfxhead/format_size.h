// Readable byte counts and the free-space decision with its message text. Portable: the
// queries come in as a function, so the decision is the same natively and under Windows.
#ifndef SFXHEAD_FORMAT_SIZE_H
#define SFXHEAD_FORMAT_SIZE_H

#include <stdint.h>

// Room for any FormatSize result and its NUL ("-8388608.0000 TB" is the longest).
const uint32_t FormatSizeCap = 24;
// Room for any disk-space text and its NUL.
const uint32_t DiskSpaceTextCap = 64;

// Writes value in the unit that its magnitude reaches (TB, GB, MB, kB, B; powers of 1024) with
// 4, 3, 2, 1 or 0 decimals, then a blank and the unit: 1048575 gives "1024.0 kB".
//
// Rounding is exact, with no floating point: the quotient value / 2^k has a finite decimal
// expansion, which is first rounded to 18 significant digits and then cut after the last
// decimal shown; both roundings take ties away from zero. The first one only shows in the TB
// row, from 100 TB on: 1000.02854999999999563... TB becomes 1000.02855000000000 and so
// "1000.0286 TB", where the exact value alone would give 1000.0285.
//
// Returns the length written, or 0 with out[0] = 0 when out (cap bytes, NUL included) is too
// small.
uint32_t FormatSize(int64_t value, char decimalSeparator, char* out, uint32_t cap);

// "D:\   (free<needed)" with both amounts from FormatSize. Returns the length written, or 0 with
// an empty text when out (cap bytes, NUL included) is too small.
uint32_t ComposeDiskSpaceText(char drive, int64_t freeSpace, int64_t needed, char decimalSeparator,
                              char* out, uint32_t cap);

// Free bytes that the caller may still write on drive n (1 for A:, 26 for Z:; 0 for the drive
// of the current directory), or -1 when the query fails.
typedef int64_t (*DriveFreeSpaceQuery)(uint8_t driveNumber);

// The character that names the drive of workDir: the first character of "X:" upper-cased
// (a..z only), or a backslash for a UNC path. A path with neither names no drive: then '?',
// which is queried as drive 0 (the current directory's drive, where such a path would land).
char WorkDriveChar(const char* workDir);

// True when the drive of workDir has room for totalSize bytes (the free amount, compared as
// signed 64-bit, reaches it; a failed query counts as -1). Otherwise writes the disk-space text
// into text. The query runs exactly once, with the drive character minus 64 (modulo 256) as
// the drive number: a UNC path thus asks for "\:\", which fails.
bool HasRoomFor(const char* workDir, int32_t totalSize, DriveFreeSpaceQuery query,
                char decimalSeparator, char* text, uint32_t cap);

#endif
