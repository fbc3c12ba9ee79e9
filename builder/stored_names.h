// Stored names: a file's path below the packed folder as the head will find it, in the code page
// the names are stored in. Every name the head would refuse is refused (the shared name policy
// and the longest name that can be extracted), and so is what Windows could not create as given.
#ifndef BUILDER_STORED_NAMES_H
#define BUILDER_STORED_NAMES_H

#include <string>
#include <vector>

#include "entry_names.h"
#include "native.h"

// Characters that no Windows file name holds, besides the control characters, the folder
// separators and ':'.
const char WindowsForbidden[] = "*?\"<>|";

// The stored name of the components (native strings) joined with "\" in codePage (0: plain ASCII
// only), and the components as Windows compares them (by the head's rule of case, in codePage). False with the reason in *error, a phrase that follows "its name".
bool FormStoredName(const std::vector<NativeString>& components, int codePage, std::string* stored,
                    std::vector<std::u32string>* folded, std::string* error);

// The rule of the head's name policy that a name breaks, as a phrase that follows "its name".
const char* NamePolicyText(EntryNameProblem problem);

// One file to store, as far as the names go: its path below the folder for messages, and its
// components as Windows compares them.
struct NameKey {
  std::string Shown;
  const std::vector<std::u32string>* Folded;
};
// Windows would write two names that differ only in case into one file, or fail to make a folder
// where a file of the same name was written. False with the clash in *error.
bool CheckCaseClashes(const std::vector<NameKey>& names, std::string* error);

#endif
