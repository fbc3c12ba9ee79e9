// Collecting the source tree: every file below the packed folder with its stored name, size,
// date-time and attributes.
#ifndef BUILDER_COLLECT_H
#define BUILDER_COLLECT_H

#include <cstdint>
#include <string>
#include <vector>

#include "native.h"

struct Item {
  fs::path Path;                         // the file to read
  std::vector<NativeString> Components;  // its path below the packed folder
  std::string Shown;                     // that path, for messages
  std::string Stored;                    // the stored name
  std::vector<std::u32string> Folded;    // its components as Windows compares them
  int64_t Size = 0;
  uint32_t DosDateTime = 0;
  uint32_t Attributes = 0;
};

// Every file below root (shown as shownRoot in messages), empty folders leaving no trace; a link
// to a file is followed, a link to a folder, a link that leads nowhere and anything that is no
// regular file are refused (links as KindOfSource sees them). Dates are the modification times
// in local time, or sourceDateEpoch (read as UTC) when it is 0 or more; attributes archive, plus
// read-only for a file its owner cannot write. The file `output` (when not null), the package being replaced,
// is never collected: passed over under its own names, refused when a link leads to it. False
// with one line in *error.
bool Collect(const fs::path& root, const std::string& shownRoot, int codePage, int64_t sourceDateEpoch,
             const FileIdentity* output, std::vector<Item>* items, std::string* error);

// Local time as a packed DOS date-time; times outside 1980..2107 are pinned to its ends and odd
// seconds rounded down, as the format holds two-second steps.
uint32_t DosFromUnix(int64_t seconds);
// The same for a time read as UTC, whatever the machine's time zone: SOURCE_DATE_EPOCH, so that
// the same inputs give the same package everywhere.
uint32_t DosFromUtc(int64_t seconds);

// Whether runName (folders separated by "\" or "/") names the item.
bool MatchesRun(const Item& item, const std::string& runName);

#endif
