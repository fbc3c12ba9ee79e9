// What the head accepts as an entry's stored name: the one name policy, which the head applies
// to every entry it extracts and the builder to every name it stores.
#ifndef U_SHARED_ENTRY_NAMES_H
#define U_SHARED_ENTRY_NAMES_H

#include <stdint.h>

#include "file_system.h"

// The shortest workspace path the head can make: a drive's root, "~sfx", 8 hex digits and "\".
const char ShortestWorkDir[] = "C:\\~sfx00000000\\";
const int32_t ShortestWorkDirChars = int32_t(sizeof ShortestWorkDir - 1);
// The longest stored name that can ever be extracted: behind the shortest workspace it makes an
// output path of MaxPathChars characters; one more and no workspace can hold it.
const int32_t MaxEntryNameChars = MaxPathChars - ShortestWorkDirChars;
static_assert(MaxEntryNameChars == 243, "259 characters, of which the workspace takes 16");

// The first rule a name breaks, in this order of checking.
enum EntryNameProblem : uint8_t {
  NameOk,
  NameEmpty,
  NameLeadingSeparator,   // "\" or "/" first: the root of the workspace's drive
  NameControlCharacter,   // a byte below 0x20 (a CR would also cut the clean-up list)
  NameColon,              // a stream or a drive
  NameDotsAndBlanks,      // a component of dots and blanks only
  NameDevice,             // a component that names a device
};

// "\" and "/" both separate, a double-byte trail byte 0x5C included, which only refuses more.
// A component made of dots and blanks only is refused: ".." climbs, and Windows and Wine trim
// trailing dots and blanks (Wine even turns "..." into ".."). A component names a device when
// its part before the first '.', trailing blanks dropped, is CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, or COM or LPT followed by one character that is a digit or one of the superscripts
// U+00B9, U+00B2, U+00B3, in any case: "nul.txt" opens the null device in any folder, not a file.
//
// Windows decides on the Unicode form of the name, which the ANSI file calls make with the
// system's code page, so the superscripts are whatever bytes spell them there: B9, B2, B3 in the
// Western pages (1252, 1254-1258; 1253 has only B2 and B3), the double-byte A9 F6, A9 F7, A9 F8
// in 949, and none in 874, 932, 936, 950, 1250 and 1251, where those bytes are other characters
// (Thai letters, half-width katakana, "ą" and "ł", "№" and "І") or lead bytes. So the rule reads
// the character through the file system's hooks, as the head's system would: where it ends
// (IsLeadByte) and its Unicode value (FoldCharacter; without one a single byte stands for the
// Unicode character of its number, as in the Western pages).
EntryNameProblem CheckEntryName(const FileSystem* fs, const char* name, int32_t length);

// A name that may be written below the workspace and nowhere else: CheckEntryName finds nothing.
bool IsSafeEntryName(const FileSystem* fs, const char* name, int32_t length);

// One component (no separator in it) that Windows opens as a device, as described above.
bool IsDeviceComponent(const FileSystem* fs, const char* component, int32_t length);

#endif
