// The folder an extraction writes into, as both systems see the walk's paths.
#include <cstring>

#include "entry_names.h"
#include "native.h"

bool MapWalkPath(const NativeTarget& target, const char* walkPath, fs::path* out) {
  const size_t prefix = size_t(ShortestWorkDirChars);
  if (std::strlen(walkPath) == prefix - 1 && std::strncmp(walkPath, ShortestWorkDir, prefix - 1) == 0) {
    *out = target.Root;
    return true;
  }
  if (std::strncmp(walkPath, ShortestWorkDir, prefix) != 0) return false;
  // Decoded component by component, so that no character of the code page can become a
  // separator of the system's.
  const std::string name = walkPath + prefix;
  NativeString path = target.Root.native();
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && CodePageLeadByte(target.CodePage, uint8_t(name[i])) && i + 1 < name.size()) {
      ++i;
    } else if (i == name.size() || name[i] == '\\') {
      path += NativeString(1, NativeSeparator);
      path += DecodeStoredText(name.substr(start, i - start), target.CodePage);
      start = i + 1;
    }
  }
  *out = fs::path(path);
  return true;
}

std::string TargetPath(const NativeTarget& target, const char* walkPath) {
  fs::path p;
  return MapWalkPath(target, walkPath, &p) ? NarrowPath(p) : std::string(walkPath);
}
