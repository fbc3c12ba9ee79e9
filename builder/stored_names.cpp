/*
 * Turns a file's path components into the bytes the head stores and reads. Each component, and
 * then the whole name, is checked against the shared entry-name policy, the characters and
 * trailing dots or blanks Windows refuses, and the lengths that can be extracted. FormStoredName
 * can also return each component folded as Windows compares names by case; NamesIn and FoldStored
 * drive the shared folding through a FileSystem whose Context is the code page. CheckCaseClashes
 * then walks those folded components, one prefix at a time, to find files or folders that Windows
 * would merge.
 */
#include "stored_names.h"

#include <cstring>
#include <map>

#include "entry_names.h"
#include "messages.h"
#include "paths.h"

namespace {

// What Windows could not create as given beyond the head's rules, from a component's
// characters (the head's rules checked first), or "".
std::string WindowsProblem(const std::u32string& c) {
  for (char32_t ch : c) {
    // 0x7F to 0x9F are DEL and the C1 controls, which the head's rules on bytes do not see as
    // characters here.
    if (ch >= 0x7F && ch <= 0x9F) return "has a control character";
    if (ch < 0x80 && std::strchr(WindowsForbidden, int(ch)))
      return std::string("has the character ") + char(ch) + ", which Windows file names cannot hold";
  }
  // Needs a non-empty component; FormStoredName refuses an empty one before calling this.
  if (c.back() == U'.' || c.back() == U' ') return "has a component ending in a dot or blank, which Windows drops";
  return std::string();
}

bool NamesLeadByte(const FileSystem* fs, uint8_t byte) {
  return CodePageLeadByte(*static_cast<const int*>(fs->Context), byte);
}

uint32_t NamesFold(const FileSystem* fs, const char* character, uint32_t length) {
  return CodePageFold(*static_cast<const int*>(fs->Context), character, length);
}

// Names in the code page as the head's system reads them, for the shared rules.
FileSystem NamesIn(const int* codePage) {
  FileSystem names = {};
  names.Context = const_cast<int*>(codePage);
  names.IsLeadByte = NamesLeadByte;
  // For code page 0 FoldCharacter stays null, as zeroed by the initializer above.
  if (*codePage != 0) names.FoldCharacter = NamesFold;
  return names;
}

// A stored component as Windows compares it, by the head's rule of case (paths.h) in the code
// page; a character that the rule does not know stands for its bytes, above every Unicode value.
std::u32string FoldStored(const int* codePage, const std::string& bytes) {
  FileSystem names = NamesIn(codePage);
  std::u32string folded;
  uint32_t length = uint32_t(bytes.size());
  for (uint32_t i = 0; i < length;) {
    uint32_t at = i;
    uint32_t c = NextFoldedCharacter(&names, bytes.data(), length, &i);
    // A character the rule cannot fold (0 returned) becomes 0x110000 plus its lead byte shifted by
    // 8, or'ed with its second byte when it took two bytes. For example, 0x81 0x40 gives 0x118140,
    // and a lone 0xA5 gives 0x11A500, so it never equals a real code point.
    if (c == 0) c = 0x110000u + (uint32_t(uint8_t(bytes[at])) << 8 | (i - at > 1 ? uint8_t(bytes[at + 1]) : 0));
    folded += char32_t(c);
  }
  return folded;
}

}  // namespace

const char* NamePolicyText(EntryNameProblem problem) {
  switch (problem) {
    case NameOk: return "";
    case NameEmpty: return "is empty";
    case NameLeadingSeparator: return "begins with a folder separator";
    case NameControlCharacter: return "has a control character";
    case NameColon: return "has a ':' (a stream or a drive)";
    case NameDotsAndBlanks: return "has a component of dots and blanks only (such as \"..\")";
    case NameDevice: return "uses a reserved device name (CON, NUL, COM1, ...)";
  }
  // Reached only for a value outside the listed cases.
  return "is refused by the head";
}

bool FormStoredName(const std::vector<NativeString>& components, int codePage, std::string* stored,
                    std::vector<std::u32string>* folded, std::string* error) {
  stored->clear();
  if (folded) folded->clear();
  if (components.empty()) {
    *error = "is empty";
    return false;
  }
  const FileSystem names = NamesIn(&codePage);
  std::u32string points;
  // Used after the loop to measure the folder part of the name.
  size_t lastBegin = 0;  // where the last component begins
  for (size_t i = 0; i < components.size(); ++i) {
    if (!DecodeComponent(components[i], codePage, &points, error)) return false;
    if (points.empty()) {
      *error = "has an empty component";
      return false;
    }
    for (char32_t c : points) {
      // With code page 0 every stored byte is a point below 0x80, which the char cast in the copy
      // below relies on.
      if (c >= 0x80 && codePage == 0) {
        *error = "has characters outside plain ASCII (give --codepage N to store them)";
        return false;
      }
      if (c == U'\\' || c == U'/') {
        *error = std::string("has the character ") + char(c) + ", which Windows file names cannot hold";
        return false;
      }
    }
    // The separator goes before the component, so begin marks the component's own bytes, and the
    // checks below see them alone.
    if (i) *stored += '\\';
    size_t begin = stored->size();
    lastBegin = begin;
    if (codePage == 0) {
      for (char32_t c : points) *stored += char(c);
    } else if (!EncodeComponent(components[i], codePage, stored)) {
      *error = "has characters that code page " + std::to_string(codePage) + " cannot store";
      return false;
    }
    // The head's rules first, on the bytes it will read; then what Windows refuses besides.
    EntryNameProblem problem = CheckEntryName(&names, stored->data() + begin, int32_t(stored->size() - begin));
    std::string windows = WindowsProblem(points);
    if (problem != NameOk || !windows.empty()) {
      *error = problem != NameOk ? NamePolicyText(problem) : windows;
      return false;
    }
    if (folded) folded->push_back(FoldStored(&codePage, stored->substr(begin)));
  }
  if (stored->size() > size_t(MaxEntryNameChars)) {
    *error = "is " + std::to_string(stored->size()) + " characters long; at most " +
             std::to_string(MaxEntryNameChars) + " can be extracted (behind the shortest workspace path, " +
             std::string(ShortestWorkDir).replace(7, 8, "XXXXXXXX") + ", a path may have " +
             std::to_string(MaxPathChars) + ")";
    return false;
  }
  // Its folders are made by CreateDirectoryA, which takes fewer characters than a file's path.
  size_t folder = lastBegin > 0 ? lastBegin - 1 : 0;
  if (folder > size_t(MaxFolderPathChars - ShortestWorkDirChars)) {
    *error = "has folders " + std::to_string(folder) + " characters long; at most " +
             std::to_string(MaxFolderPathChars - ShortestWorkDirChars) + " can be made (behind the shortest workspace " +
             "path, a folder path may have " + std::to_string(MaxFolderPathChars) + ")";
    return false;
  }
  // The whole name as the head will check it (components joined with "\\").
  EntryNameProblem problem = CheckEntryName(&names, stored->data(), int32_t(stored->size()));
  if (problem != NameOk) {
    *error = NamePolicyText(problem);
    return false;
  }
  return true;
}

bool CheckCaseClashes(const std::vector<NameKey>& names, std::string* error) {
  // files holds each complete folded name, and folders each proper prefix; keys are folded
  // components joined by '\'.
  std::map<std::u32string, const NameKey*> files, folders;
  for (const NameKey& name : names) {
    const std::vector<std::u32string>& parts = *name.Folded;
    std::u32string key;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) key += U'\\';
      key += parts[i];
      bool last = i + 1 == parts.size();
      auto file = files.find(key);
      auto folder = folders.find(key);
      // A prefix already stored as a file clashes: a file, then a folder of that name, or the same
      // name twice. A complete name already used as a folder clashes too. For example, "Doc" and
      // "doc\x" clash in either order. emplace keeps the first owner of a folder shared by several
      // files.
      const NameKey* previous = file != files.end()              ? file->second
                                : (last && folder != folders.end()) ? folder->second
                                                                    : nullptr;
      if (previous) {
        *error = Quote(previous->Shown) + " and " + Quote(name.Shown) +
                 " clash on Windows, where names differ only in case";
        return false;
      }
      (last ? files : folders).emplace(key, &name);
    }
  }
  return true;
}
