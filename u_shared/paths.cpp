#include "paths.h"

#include <string.h>

uint32_t ParentPartLength(const FileSystem* fs, const char* path, uint32_t length) {
  // Walk characters from the start: only there is it known which bytes are trail bytes.
  uint32_t i = 0, parent = 0;
  while (i < length) {
    if (path[i] == '\\' || path[i] == ':') parent = i + 1;
    i += (fs->IsLeadByte(fs, uint8_t(path[i])) && i + 1 < length) ? 2 : 1;
  }
  return parent;
}

bool EndsWithBackslash(const FileSystem* fs, const char* path, uint32_t length) {
  return length > 0 && path[length - 1] == '\\' && ParentPartLength(fs, path, length) == length;
}

uint32_t NextFoldedCharacter(const FileSystem* fs, const char* text, uint32_t length, uint32_t* i) {
  uint32_t at = *i;
  uint8_t first = uint8_t(text[at]);
  uint32_t n = (fs->IsLeadByte(fs, first) && at + 1 < length) ? 2 : 1;
  *i = at + n;
  if (fs->FoldCharacter) return fs->FoldCharacter(fs, text + at, n);
  if (n == 2) return 0x10000u | uint32_t(first) << 8 | uint8_t(text[at + 1]);
  return first >= 'a' && first <= 'z' ? uint32_t(first - 'a' + 'A') : first;
}

bool SameFoldedText(const FileSystem* fs, const char* a, uint32_t aLength, const char* b, uint32_t bLength) {
  uint32_t i = 0, j = 0;
  while (i < aLength && j < bLength) {
    uint32_t si = i, sj = j;
    uint32_t x = NextFoldedCharacter(fs, a, aLength, &i), y = NextFoldedCharacter(fs, b, bLength, &j);
    if (x != y) return false;
    if (x == 0 && (i - si != j - sj || memcmp(a + si, b + sj, i - si) != 0)) return false;
  }
  return i == aLength && j == bLength;
}

namespace {

// Works on the first `length` characters of path, a writable copy of at most MaxPathChars
// characters, and leaves the copy as it found it.
bool EnsureDirectoryIn(const FileSystem* fs, char* path, uint32_t length) {
  // One backslash only would leave "a\" of "a\\b.txt" ending in one: a parent part with no
  // last component, which nothing makes, while the create then finds the file's folder missing.
  while (EndsWithBackslash(fs, path, length)) --length;
  if (length < 3) return true;
  char saved = path[length];
  path[length] = 0;
  bool ok = true;
  uint32_t attributes = fs->GetAttributes(fs, path);
  if (attributes == InvalidAttributes || !(attributes & AttributeDirectory)) {
    uint32_t parent = ParentPartLength(fs, path, length);
    if (parent == 0)
      ok = false;  // a relative name has no parent to make it in
    else if (parent < length)  // equal for a path ending in ':', which names no folder to make
      ok = EnsureDirectoryIn(fs, path, parent) && fs->MakeDirectory(fs, path);
  }
  path[length] = saved;
  return ok;
}

}  // namespace

bool EnsureDirectory(const FileSystem* fs, const char* path) {
  char copy[MaxPathChars + 1];
  uint32_t length = uint32_t(strlen(path));
  if (length == 0 || length > uint32_t(MaxPathChars)) return false;
  memcpy(copy, path, length + 1);
  return EnsureDirectoryIn(fs, copy, length);
}
