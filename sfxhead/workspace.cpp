#include "workspace.h"

#include <string.h>

#include "platform.h"

uint32_t ParentPartLength(const char* path, uint32_t length) {
  // Walk characters from the start: only there is it known which bytes are trail bytes.
  uint32_t i = 0, parent = 0;
  while (i < length) {
    if (path[i] == '\\' || path[i] == ':') parent = i + 1;
    i += (Platform->IsLeadByte(uint8_t(path[i])) && i + 1 < length) ? 2 : 1;
  }
  return parent;
}

bool EndsWithBackslash(const char* path, uint32_t length) {
  return length > 0 && path[length - 1] == '\\' && ParentPartLength(path, length) == length;
}

bool ComposeWorkDir(const char* tempPath, uint32_t pid, char* out, uint32_t cap) {
  uint32_t n = uint32_t(strlen(tempPath));
  bool slash = !EndsWithBackslash(tempPath, n);
  if (n + (slash ? 1 : 0) + 4 + 8 + 1 + 1 > cap) return false;
  memcpy(out, tempPath, n);
  if (slash) out[n++] = '\\';
  memcpy(out + n, "~sfx", 4);
  n += 4;
  for (int shift = 28; shift >= 0; shift -= 4) out[n++] = "0123456789ABCDEF"[pid >> shift & 0xF];
  out[n++] = '\\';
  out[n] = 0;
  return true;
}

namespace {

// Works on the first `length` characters of path, a writable copy of at most MaxPathChars
// characters, and leaves the copy as it found it.
bool EnsureDirectoryIn(char* path, uint32_t length) {
  if (EndsWithBackslash(path, length)) --length;
  if (length < 3) return true;
  char saved = path[length];
  path[length] = 0;
  bool ok = true;
  uint32_t attributes = Platform->GetAttributes(path);
  if (attributes == InvalidAttributes || !(attributes & AttributeDirectory)) {
    uint32_t parent = ParentPartLength(path, length);
    if (parent == 0)
      ok = false;  // a relative name has no parent to make it in
    else if (parent < length)
      ok = EnsureDirectoryIn(path, parent) && Platform->MakeDirectory(path);
  }
  path[length] = saved;
  return ok;
}

}  // namespace

bool EnsureDirectory(const char* path) {
  char copy[MaxPathChars + 1];
  uint32_t length = uint32_t(strlen(path));
  if (length == 0 || length > uint32_t(MaxPathChars)) return false;
  memcpy(copy, path, length + 1);
  return EnsureDirectoryIn(copy, length);
}
