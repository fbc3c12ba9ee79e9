#include "collect.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "archive_format.h"
#include "messages.h"
#include "stored_names.h"

uint32_t DosFromUnix(int64_t seconds) {
  const DosTime earliest = {1980, 1, 1, 0, 0, 0}, latest = {2107, 12, 31, 23, 59, 58};
  // Conversions fail only far outside the range (the C runtime of Windows refuses times that are
  // before 1970 in local time): pinned to the nearer end.
  const DosTime& nearer = seconds < int64_t(0x100000000) ? earliest : latest;
  std::tm local;
  if (!ToLocalTime(seconds, &local)) return PackDosDateTime(nearer);
  int year = local.tm_year + 1900;
  if (year < 1980) return PackDosDateTime(earliest);
  if (year > 2107) return PackDosDateTime(latest);
  DosTime d = {year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, std::min(local.tm_sec, 59)};
  return PackDosDateTime(d);
}

namespace {

bool ReadMetadata(Item* item, int64_t sourceDateEpoch, std::string* error) {
  SourceStatus status;
  if (!ReadSourceStatus(item->Path, &status)) {
    *error = "cannot read " + Quote(NarrowPath(item->Path)) + ": " + std::strerror(errno);
    return false;
  }
  item->Size = status.Size;
  item->DosDateTime = DosFromUnix(sourceDateEpoch >= 0 ? sourceDateEpoch : status.Modified);
  item->Attributes = 0x20 | (status.Writable ? 0 : 0x01);
  return true;
}

std::string JoinShown(const std::vector<NativeString>& components) {
  fs::path p;
  for (const NativeString& c : components) p /= c;
  return NarrowPath(p);
}

}  // namespace

bool Collect(const fs::path& root, const std::string& shownRoot, int codePage, int64_t sourceDateEpoch,
             std::vector<Item>* items, std::string* error) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    Item item;
    item.Path = entry.path();
    for (const fs::path& part : entry.path().lexically_relative(root)) item.Components.push_back(part.native());
    item.Shown = JoinShown(item.Components);
    std::error_code statusError;
    fs::file_status status = entry.status(statusError);  // follows links
    if (fs::is_directory(status)) {
      if (entry.is_symlink(statusError)) {
        *error = Quote(item.Shown) + " is a link to a folder; link the files instead";
        return false;
      }
      continue;
    }
    if (!fs::is_regular_file(status)) {
      *error = Quote(item.Shown) + " is not a regular file";
      return false;
    }
    std::string why;
    if (!FormStoredName(item.Components, codePage, &item.Stored, &item.Folded, &why)) {
      *error = "cannot store " + Quote(item.Shown) + ": its name " + why;
      return false;
    }
    if (!ReadMetadata(&item, sourceDateEpoch, error)) return false;
    items->push_back(item);
  }
  if (ec) {
    *error = "cannot read the folder " + Quote(shownRoot) + " (" + ec.message() + ")";
    return false;
  }
  return true;
}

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
