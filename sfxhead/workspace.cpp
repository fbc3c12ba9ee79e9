#include "workspace.h"

#include <string.h>

#include "platform.h"

bool EndsWithBackslash(const char* path, uint32_t length) {
  if (length == 0 || path[length - 1] != '\\') return false;
  // Walk characters from the start: only there is it known which bytes are trail bytes.
  uint32_t i = 0, last = 0;
  while (i < length) {
    last = i;
    i += (Platform->IsLeadByte(uint8_t(path[i])) && i + 1 < length) ? 2 : 1;
  }
  return last == length - 1;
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

// path is a writable copy of at most MaxPathChars characters; length excludes the NUL.
bool EnsureDirectoryIn(char* path, uint32_t length) {
  if (EndsWithBackslash(path, length)) path[--length] = 0;
  if (length < 3) return true;
  uint32_t attributes = Platform->GetAttributes(path);
  if (attributes != InvalidAttributes && (attributes & AttributeDirectory)) return true;
  uint32_t parent = length;
  while (parent > 0 && path[parent - 1] != '\\' && path[parent - 1] != ':') --parent;
  if (parent == 0) return false;  // a relative name has no parent to make it in
  if (parent == length) return true;
  char saved = path[parent];
  path[parent] = 0;
  bool ok = EnsureDirectoryIn(path, parent);
  path[parent] = saved;
  return ok && Platform->MakeDirectory(path);
}

}  // namespace

bool EnsureDirectory(const char* path) {
  char copy[MaxPathChars + 1];
  uint32_t length = uint32_t(strlen(path));
  if (length == 0 || length > uint32_t(MaxPathChars)) return false;
  memcpy(copy, path, length + 1);
  return EnsureDirectoryIn(copy, length);
}
