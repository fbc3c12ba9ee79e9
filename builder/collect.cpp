/*
 * Walks the packed folder and turns each file below it into an Item: its path, its components
 * below the root, a name for messages, its stored and folded names, size, packed DOS date-time and
 * attributes. Collect drives the walk. It asks KindOfSource what each entry is, refuses what
 * cannot be packed, passes over the package being replaced, and fills each item through
 * ReadMetadata. ReadMetadata picks DosFromUtc or DosFromUnix for the date, and both clamp to the
 * DOS range through PackPinned. MatchesRun compares a path the user typed against an item's
 * components.
 */
#include "collect.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "archive_format.h"
#include "messages.h"
#include "stored_names.h"

namespace {

const DosTime Earliest = {1980, 1, 1, 0, 0, 0}, Latest = {2107, 12, 31, 23, 59, 58};

// Takes a date already split into fields; a 60th second, which the C runtime's tm can report for a
// leap second, becomes 59.
uint32_t PackPinned(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return PackDosDateTime(Earliest);
  if (year > 2107) return PackDosDateTime(Latest);
  DosTime d = {year, month, day, hour, minute, std::min(second, 59)};
  return PackDosDateTime(d);
}

}  // namespace

uint32_t DosFromUnix(int64_t seconds) {
  // Conversions fail only far outside the range (the C runtime of Windows refuses times that are
  // before 1970 in local time): pinned to the nearer end.
  const DosTime& nearer = seconds < int64_t(0x100000000) ? Earliest : Latest;
  std::tm local;
  // A failed conversion never yields a date in the middle: times below 2^32 seconds pin to 1980,
  // later ones to 2107.
  if (!ToLocalTime(seconds, &local)) return PackDosDateTime(nearer);
  return PackPinned(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                    local.tm_sec);
}

uint32_t DosFromUtc(int64_t seconds) {
  // The civil date of a day count from 1970-01-01 in the proleptic Gregorian calendar, by whole
  // eras of 400 years (146,097 days), the same on every system and in every time zone.
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  // days is rounded toward negative infinity so that inDay stays in 0..86399: for seconds = -1,
  // days = -1 and inDay = 86399, the last second of the day before.
  int64_t inDay = seconds - days * 86400;
  // The shift counts days from 0000-03-01, so each shifted year ends with its leap day and mp runs
  // from March (0) to February (11).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t dayOfEra = z - era * 146097;
  // For seconds = 0: z = 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, mp 10, day
  // 1, month 1, year 369 + 1600 + 1 = 1970, which is then pinned to Earliest.
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t mp = (5 * dayOfYear + 2) / 153;
  int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 1980) return PackDosDateTime(Earliest);
  if (year > 2107) return PackDosDateTime(Latest);
  return PackPinned(int(year), int(month), int(day), int(inDay / 3600), int(inDay / 60 % 60), int(inDay % 60));
}

namespace {

// With sourceDateEpoch at 0 or more, every file gets that one date whatever its own modification
// time. Attributes are 0x20 always, with 0x01 added when the status says the file is not writable.
bool ReadMetadata(Item* item, int64_t sourceDateEpoch, SourceStatus* statusOut, std::string* error) {
  SourceStatus& status = *statusOut;
  if (!ReadSourceStatus(item->Path, &status)) {
    *error = "cannot read " + Quote(NarrowPath(item->Path)) + ": " + std::strerror(errno);
    return false;
  }
  item->Size = status.Size;
  item->DosDateTime = sourceDateEpoch >= 0 ? DosFromUtc(sourceDateEpoch) : DosFromUnix(status.Modified);
  item->Attributes = 0x20 | (status.Writable ? 0 : 0x01);
  return true;
}

// Joined through fs::path, so messages show the platform's own separator.
std::string JoinShown(const std::vector<NativeString>& components) {
  fs::path p;
  for (const NativeString& c : components) p /= c;
  return NarrowPath(p);
}

}  // namespace

bool Collect(const fs::path& root, const std::string& shownRoot, int codePage, int64_t sourceDateEpoch,
             const FileIdentity* output, std::vector<Item>* items, std::string* error) {
  std::error_code ec;
  // Errors from opening or advancing the walk land in ec, which stops the loop and is reported
  // after it; items pushed before then stay in *items.
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    Item item;
    item.Path = entry.path();
    // One component per element of the path relative to root, so a file two folders down has
    // three.
    for (const fs::path& part : entry.path().lexically_relative(root)) item.Components.push_back(part.native());
    item.Shown = JoinShown(item.Components);
    SourceKind kind = KindOfSource(item.Path);
    // A folder is no item, but the walk still descends into it.
    if (kind == SourceKind::Folder) continue;
    if (kind == SourceKind::LinkToFolder) {
      *error = Quote(item.Shown) + " is a link to a folder; link the files instead";
      return false;
    }
    if (kind == SourceKind::BrokenLink) {
      *error = Quote(item.Shown) + " is a link that leads to no file";
      return false;
    }
    if (kind == SourceKind::Other) {
      std::error_code statusError;
      fs::file_status status = entry.status(statusError);  // follows links
      if (statusError && status.type() != fs::file_type::not_found) {
        // A path past the system's limit (ENAMETOOLONG), a folder that cannot be searched.
        *error = "cannot read " + Quote(item.Shown) + ": " + statusError.message();
        return false;
      }
      *error = Quote(item.Shown) + " is not a regular file";
      return false;
    }
    SourceStatus source;
    if (!ReadMetadata(&item, sourceDateEpoch, &source, error)) return false;
    // Compared by file identity, not by name, so the output is recognized whichever path leads to
    // it.
    if (output && source.Identity == *output) {
      // The package this run replaces (an earlier run's output inside the folder).
      if (kind == SourceKind::File) continue;
      *error = Quote(item.Shown) + " is a link to the output; the package cannot hold itself";
      return false;
    }
    std::string why;
    // Stored names are formed only after every check above, so a refused file never reaches
    // FormStoredName.
    if (!FormStoredName(item.Components, codePage, &item.Stored, &item.Folded, &why)) {
      *error = "cannot store " + Quote(item.Shown) + ": its name " + why;
      return false;
    }
    items->push_back(item);
  }
  if (ec) {
    *error = "cannot read the folder " + Quote(shownRoot) + " (" + ec.message() + ")";
    return false;
  }
  return true;
}

// Splits at every '\' or '/' and compares the parts, each through NativeText, with the components
// exactly: "bin/setup.exe" and "bin\setup.exe" both give {"bin", "setup.exe"}. Empty parts are
// kept, so "bin//setup.exe" gives three parts and cannot equal a two-component item.
bool MatchesRun(const Item& item, const std::string& runName) {
  std::vector<NativeString> parts;
  std::string part;
  for (size_t i = 0; i <= runName.size(); ++i) {
    if (i == runName.size() || runName[i] == '\\' || runName[i] == '/') {
      parts.push_back(NativeText(part));
      part.clear();
    } else {
      part += runName[i];
    }
  }
  return parts == item.Components;
}
