// Windows paths as the head reads them: where the parent part ends, whether a path ends with a
// backslash, and making a directory with every missing one above it. A trail byte of a
// double-byte character (which may be 0x5C) separates nothing; the file system says which bytes
// lead.
#ifndef U_SHARED_PATHS_H
#define U_SHARED_PATHS_H

#include <stdint.h>

#include "file_system.h"

// The length of the parent part: everything up to and including the last "\" or ":" that is a
// character of its own; 0 when there is none.
uint32_t ParentPartLength(const FileSystem* fs, const char* path, uint32_t length);

// True when the text's last character is a backslash that is not the trail byte of a
// double-byte character.
bool EndsWithBackslash(const FileSystem* fs, const char* path, uint32_t length);

// One character of a text as Windows compares names, from text[*i] on: a lead byte and the byte
// after it are one character, and *i moves past it. Its value is FoldCharacter's; without one,
// the byte with ASCII letters in upper case, or both bytes of a double-byte character exactly
// (above 0xFFFF, so that they never equal a single byte). 0 for a character that FoldCharacter
// does not know, which then equals only the same bytes.
uint32_t NextFoldedCharacter(const FileSystem* fs, const char* text, uint32_t length, uint32_t* i);

// Whether two texts name the same file on Windows: character by character, each folded as
// NextFoldedCharacter does (unknown characters by their bytes). This is the one rule of case:
// the head's and the builder's.
bool SameFoldedText(const FileSystem* fs, const char* a, uint32_t aLength, const char* b, uint32_t bLength);

// Makes the directory and every missing one above it, outermost first. True when it exists at
// the end. Trailing backslashes are ignored, all of them: Windows reads a run of separators as
// one, so the folder of "a\\b.txt" is a, and it is made like any other. A path shorter than 3
// characters (a bare drive) counts as present. A path of more than MaxPathChars characters is
// refused.
bool EnsureDirectory(const FileSystem* fs, const char* path);

#endif
