// Paths that the system hands out in UTF-16, in the ANSI code page that every other call of the
// head takes.
#ifndef SFXHEAD_ANSI_PATH_H
#define SFXHEAD_ANSI_PATH_H

#include <stdint.h>

// Writes path in the ANSI code page into out (cap bytes, NUL included), spelled exactly: every
// character as itself, never a best-fit stand-in (Ł as L names another folder). A path the code
// page cannot spell so is written as its short (8.3) form when that can be; otherwise with "?"
// for each character the code page lacks, a character that no file name may hold, so that
// whatever is opened or made with it fails as such a path always has. Returns 0, or
// ERROR_FILENAME_EXCED_RANGE (out empty) when it does not fit.
uint32_t AnsiPathOf(const wchar_t* path, char* out, uint32_t cap);

// The temporary folder (GetTempPathW) as AnsiPathOf writes it, into out (TempPathCap + 1 bytes).
// Returns 0 or the error code.
uint32_t FetchTempPath(char* out);

#endif
