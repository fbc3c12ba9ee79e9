/*
 * Checks stored entry names one component at a time, splitting at backslashes or slashes. A
 * component fails on a control character or a colon, when it holds only dots and blanks, or when
 * its part before the first dot names a device. CheckEntryName returns the first problem found;
 * IsSafeEntryName and IsDeviceComponent are thin wrappers over it and over the device test.
 */
#include "entry_names.h"

#include <string.h>

#include "paths.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The part of a component before its first '.', trailing blanks dropped, against the devices.
// A blank or a '.' is never a trail byte, nor is any byte of the letters before the number.
bool IsDeviceBase(const FileSystem* fs, const char* part, int32_t length) {
  static const char Devices[] = "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0";
  while (length > 0 && part[length - 1] == ' ') --length;
  // COM and LPT match only when exactly one character follows the three letters: a digit or one of
  // three listed byte values. So "lpt1 " trimmed to "lpt1" matches, and "COM10" does not.
  if (length >= 4 && ((Upper(part[0]) == 'C' && Upper(part[1]) == 'O' && Upper(part[2]) == 'M') ||
                      (Upper(part[0]) == 'L' && Upper(part[1]) == 'P' && Upper(part[2]) == 'T'))) {
    uint32_t end = 3;
    uint32_t d = NextFoldedCharacter(fs, part, uint32_t(length), &end);
    return end == uint32_t(length) && ((d >= '0' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3);
  }
  // Devices is a run of NUL-ended names closed by an empty one. A part matches only a whole name,
  // with ASCII letters compared in either case.
  for (const char* device = Devices; *device; device += strlen(device) + 1) {
    int32_t i = 0;
    while (i < length && device[i] && Upper(part[i]) == device[i]) ++i;
    if (i == length && !device[i]) return true;
  }
  return false;
}

// One component of a name, between separators (possibly empty).
EntryNameProblem CheckComponent(const FileSystem* fs, const char* part, int32_t length) {
  if (length == 0) return NameOk;
  bool dotsAndBlanks = true;
  // With no dot, base stays at length, so the whole component is tested as a device.
  int32_t base = length;
  for (int32_t i = 0; i < length; ++i) {
    char c = part[i];
    if (uint8_t(c) < 0x20) return NameControlCharacter;
    if (c == ':') return NameColon;
    if (c != '.' && c != ' ') dotsAndBlanks = false;
    if (c == '.' && base == length) base = i;
  }
  if (dotsAndBlanks) return NameDotsAndBlanks;
  return IsDeviceBase(fs, part, base) ? NameDevice : NameOk;
}

}  // namespace

EntryNameProblem CheckEntryName(const FileSystem* fs, const char* name, int32_t length) {
  if (length <= 0) return NameEmpty;
  if (IsSeparator(name[0])) return NameLeadingSeparator;
  int32_t componentStart = 0;
  // Running i up to length closes the last component. A trailing or doubled separator gives an
  // empty component, which passes.
  for (int32_t i = 0; i <= length; ++i) {
    if (i == length || IsSeparator(name[i])) {
      EntryNameProblem problem = CheckComponent(fs, name + componentStart, i - componentStart);
      if (problem != NameOk) return problem;
      componentStart = i + 1;
    }
  }
  return NameOk;
}

bool IsSafeEntryName(const FileSystem* fs, const char* name, int32_t length) {
  return CheckEntryName(fs, name, length) == NameOk;
}

bool IsDeviceComponent(const FileSystem* fs, const char* component, int32_t length) {
  // A negative length is clamped to zero for memchr, and it is then never a device.
  const char* dot = static_cast<const char*>(memchr(component, '.', size_t(length > 0 ? length : 0)));
  return length > 0 && IsDeviceBase(fs, component, dot ? int32_t(dot - component) : length);
}
