// The per-run workspace below the temporary folder, and directory creation.
#ifndef SFXHEAD_WORKSPACE_H
#define SFXHEAD_WORKSPACE_H

#include <stdint.h>

// The length of the parent part: everything up to and including the last "\" or ":" that is a
// character of its own (the trail byte of a double-byte character, which may be 0x5C, is not);
// 0 when there is none.
uint32_t ParentPartLength(const char* path, uint32_t length);

// True when the text's last character is a backslash that is not the trail byte of a
// double-byte character.
bool EndsWithBackslash(const char* path, uint32_t length);

// Writes tempPath (a backslash added unless it ends with one), "~sfx", pid as 8 upper-case hex
// digits and "\" into out. Returns false, writing nothing useful, when out (cap bytes, NUL
// included) is too small.
bool ComposeWorkDir(const char* tempPath, uint32_t pid, char* out, uint32_t cap);

// Makes the directory and every missing one above it, outermost first. True when it exists at
// the end. One trailing backslash is ignored; a path shorter than 3 characters (a bare drive)
// counts as present. A path of MaxPathChars or more characters is refused.
bool EnsureDirectory(const char* path);

#endif
