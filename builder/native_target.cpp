// The folder an extraction writes into, as both systems see the walk's paths.
#include <cstring>

#include "entry_names.h"
#include "native.h"

bool MapWalkPath(const NativeTarget& target, const char* walkPath, std::string* out) {
  const size_t prefix = size_t(ShortestWorkDirChars);
  if (std::strlen(walkPath) == prefix - 1 && std::strncmp(walkPath, ShortestWorkDir, prefix - 1) == 0) {
    *out = NarrowPath(target.Root);
    return true;
  }
  if (std::strncmp(walkPath, ShortestWorkDir, prefix) != 0) return false;
  std::string name = walkPath + prefix;
  for (size_t i = 0; i < name.size(); ++i) {
    if (CodePageLeadByte(target.CodePage, uint8_t(name[i])) && i + 1 < name.size())
      ++i;
    else if (name[i] == '\\')
      name[i] = NativeSeparator;
  }
  *out = NarrowPath(target.Root) + NativeSeparator + name;
  return true;
}

std::string TargetPath(const NativeTarget& target, const char* walkPath) {
  std::string p;
  return MapWalkPath(target, walkPath, &p) ? p : std::string(walkPath);
}
