/*
 * Simulates the platform's file system, file handles and progress callbacks in memory for tests.
 * Every operation finds its MemPlatform through the context pointer. It counts itself in Calls
 * through Enter, which returns any fault scripted for that call, and appends its path, size and
 * result to Log. Paths are normalised with the platform's lead bytes and resolved through Links
 * before Files and Directories are consulted. Create and Close keep OpenFiles in step, and
 * FindFirstEntry through EndFind keep Searches.
 */
#include "mem_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// One letter per MemOp, indexed by the operation's value; Trace spells a log with them.
const char TraceLetters[] = "RSQZCWXTAGMLPFVDKNOE";

extern const FileMethods MemFileMethods;
static_assert(sizeof TraceLetters - 1 == size_t(MemOp::Count), "one letter per operation");

// Positions of the separators ("\\" or "/") that are characters of their own: the trail byte of a
// double-byte character is not one.
std::vector<size_t> Separators(const MemPlatform* Mem, const std::string& s) {
  std::vector<size_t> at;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' || s[i] == '/') at.push_back(i);
    // A lead byte consumes the byte after it. With 0x81 a lead byte, the backslash in "a", 0x81,
    // "\", "b" is a trail byte and no separator is found. A lead byte in last place consumes
    // nothing.
    if (Mem && Mem->LeadBytes.count(uint8_t(s[i])) && i + 1 < s.size()) ++i;
  }
  return at;
}

// Separators read as "\\", a run of them as one, as Windows reads a path.
std::string Normal(const MemPlatform* Mem, const std::string& path) {
  std::vector<size_t> at = Separators(Mem, path);
  std::string s;
  size_t next = 0;
  bool afterSeparator = false;
  for (size_t i = 0; i < path.size(); ++i) {
    bool separator = next < at.size() && at[next] == i;
    if (separator) ++next;
    // The first separator of a run is kept as a backslash and the rest are dropped: a//b\\c
    // becomes a\b\c. A trailing separator stays.
    if (!separator || !afterSeparator) s += separator ? '\\' : path[i];
    afterSeparator = separator;
  }
  return s;
}

bool EndsInSeparator(const MemPlatform* Mem, const std::string& key) {
  std::vector<size_t> at = Separators(Mem, key);
  // This goes through Separators, so a trail byte equal to '\' at the end does not count.
  return !at.empty() && at.back() + 1 == key.size();
}

std::string ParentOf(const MemPlatform* Mem, const std::string& key) {
  std::vector<size_t> at = Separators(Mem, key);
  // a\b\c gives a\b, and a key with no separator gives the empty string.
  return at.empty() ? std::string() : key.substr(0, at.back());
}

// The key a path reaches: every link on the way replaced by its target, the last part too when
// followLast. Gives up after 40 links (a loop), as the system does after some.
std::string Resolve(const MemPlatform* Mem, const std::string& key, bool followLast) {
  std::string k = key;
  for (int hops = 0; hops < 40; ++hops) {
    std::vector<size_t> cuts = Separators(Mem, k);
    cuts.push_back(k.size());
    bool changed = false;
    // Prefixes are tried from the shortest, and the first one that is a link is replaced before
    // starting over: with a link a\l to x, a\l\f becomes x\f.
    for (size_t cut : cuts) {
      // Without followLast the last part stays as named, so operations on a link act on the link
      // itself.
      if (cut == k.size() && !followLast) break;
      auto link = Mem->Links.find(k.substr(0, cut));
      if (link != Mem->Links.end()) {
        k = link->second.Target + k.substr(cut);
        changed = true;
        break;
      }
    }
    if (!changed) break;
  }
  return k;
}

bool Exists(const MemPlatform* Mem, const std::string& key) {
  return Mem->Files.count(key) || Mem->Directories.count(key) || Mem->Links.count(key);
}

bool Below(const std::string& key, const std::string& dir) {
  // The character after the prefix must be a separator, so ab\c is not below a.
  return key.size() > dir.size() && key.compare(0, dir.size(), dir) == 0 && key[dir.size()] == '\\';
}

// Counts the call and returns the fault that hits it, if any.
const MemFault* Enter(MemPlatform* Mem, MemOp op) {
  // Calls counts from 1 and is bumped before the lookup, so a fault with Nth 2 hits only the
  // second call of its operation. The first matching fault wins.
  int n = ++Mem->Calls[int(op)];
  for (const MemFault& f : Mem->Faults)
    if (f.Op == op && f.Nth == n) return &f;
  return nullptr;
}

uint32_t Logged(MemPlatform* Mem, MemOp op, const std::string& path, int64_t size, uint32_t result) {
  Mem->Log.push_back({op, path, size, result});
  return result;
}

// A HostSize of zero or more stands for the file's length, letting a test claim a file far longer
// than the bytes it stores.
int64_t HostSize(const MemPlatform* Mem) { return Mem->HostSize >= 0 ? Mem->HostSize : int64_t(Mem->Host.size()); }

uint8_t HostByte(const MemPlatform* Mem, int64_t at) {
  if (at < int64_t(Mem->Host.size())) return uint8_t(Mem->Host[size_t(at)]);
  // Past Host, the extent starting at or before the offset is found. With a 10-byte extent at
  // 1000, offset 1005 reads its sixth byte and 1012 reads 0, as any byte outside every extent
  // does.
  auto it = Mem->HostExtents.upper_bound(int32_t(at));
  if (it == Mem->HostExtents.begin()) return 0;
  --it;
  int64_t inside = at - it->first;
  return inside < int64_t(it->second.size()) ? uint8_t(it->second[size_t(inside)]) : 0;
}

// The output file behind an open handle, or null (a misuse).
MemFile* OpenOutput(MemPlatform* Mem, const FileHandle* file, std::string* path) {
  auto it = Mem->OpenFiles.find(file->Handle);
  if (it == Mem->OpenFiles.end()) {
    // Misuses counts calls made with a handle that is not an open output file.
    ++Mem->Misuses;
    return nullptr;
  }
  *path = it->second;
  return &Mem->Files[it->second];
}

bool IsHost(MemPlatform* Mem, const FileHandle* file) {
  if (file->Handle == MemHostFile) return true;
  ++Mem->Misuses;
  return false;
}

uint32_t Read(FileHandle* file, void* buffer, int32_t n) {
  MemPlatform* Mem = static_cast<MemPlatform*>(file->Context);
  const MemFault* fault = Enter(Mem, MemOp::Read);
  // Sizes are kept before any check, so refused calls show up too.
  Mem->ReadSizes.push_back(n);
  // Checks run in this order: handle, then negative size, then fault.
  if (!IsHost(Mem, file)) return Logged(Mem, MemOp::Read, "", n, MemErrorInvalidHandle);
  if (n < 0) return Logged(Mem, MemOp::Read, "", n, 87);  // ERROR_INVALID_PARAMETER
  // A fault without Short fails the call without moving the position; a short fault reads half.
  if (fault && !fault->Short) return Logged(Mem, MemOp::Read, "", n, fault->Code);
  int64_t want = fault ? n / 2 : n;
  int64_t got = std::max<int64_t>(0, std::min<int64_t>(want, HostSize(Mem) - Mem->HostPos));
  uint8_t* out = static_cast<uint8_t*>(buffer);
  for (int64_t i = 0; i < got; ++i) out[i] = HostByte(Mem, Mem->HostPos + i);
  Mem->HostPos += int32_t(got);
  // HostReadEnd is the furthest offset ever read.
  Mem->HostReadEnd = std::max<int64_t>(Mem->HostReadEnd, Mem->HostPos);
  // Any shortfall reports end of file. With HostSize 10, position 8 and n 4, two bytes are read,
  // the position becomes 10 and ErrorHandleEof is returned.
  return Logged(Mem, MemOp::Read, "", n, got == n ? 0 : ErrorHandleEof);
}

uint32_t SetPos(FileHandle* file, int32_t position) {
  MemPlatform* Mem = static_cast<MemPlatform*>(file->Context);
  const MemFault* fault = Enter(Mem, MemOp::SetPos);
  if (!IsHost(Mem, file)) return Logged(Mem, MemOp::SetPos, "", position, MemErrorInvalidHandle);
  if (fault) return Logged(Mem, MemOp::SetPos, "", position, fault->Code);
  // The fault is checked before the sign, and there is no upper bound: a position past the end
  // makes later reads return nothing.
  if (position < 0) return Logged(Mem, MemOp::SetPos, "", position, 131);  // ERROR_NEGATIVE_SEEK
  Mem->HostPos = position;
  return Logged(Mem, MemOp::SetPos, "", position, 0);
}

uint32_t GetPos(FileHandle* file, int32_t* position) {
  MemPlatform* Mem = static_cast<MemPlatform*>(file->Context);
  const MemFault* fault = Enter(Mem, MemOp::GetPos);
  if (!IsHost(Mem, file)) return Logged(Mem, MemOp::GetPos, "", 0, MemErrorInvalidHandle);
  if (fault) return Logged(Mem, MemOp::GetPos, "", 0, fault->Code);
  *position = Mem->HostPos;
  return Logged(Mem, MemOp::GetPos, "", *position, 0);
}

uint32_t GetSize(FileHandle* file, int32_t* size) {
  MemPlatform* Mem = static_cast<MemPlatform*>(file->Context);
  const MemFault* fault = Enter(Mem, MemOp::GetSize);
  if (!IsHost(Mem, file)) return Logged(Mem, MemOp::GetSize, "", 0, MemErrorInvalidHandle);
  if (fault) return Logged(Mem, MemOp::GetSize, "", 0, fault->Code);
  *size = int32_t(HostSize(Mem));
  return Logged(Mem, MemOp::GetSize, "", *size, 0);
}

uint32_t Create(const FileSystem* fs, const char* path, bool replace, FileHandle* file) {
  MemPlatform* Mem = static_cast<MemPlatform*>(fs->Context);
  const MemFault* fault = Enter(Mem, MemOp::Create);
  std::string given = Normal(Mem, path);
  // Every outcome, success included, goes through fail, so each call leaves one log entry whose
  // size field is 1 for replace.
  auto fail = [&](uint32_t code) { return Logged(Mem, MemOp::Create, given, replace ? 1 : 0, code); };
  if (fault) return fail(fault->Code);
  if (given.size() > size_t(MaxPathChars)) return fail(ErrorFilenameExcedRange);
  if (given.empty() || EndsInSeparator(Mem, given)) return fail(MemErrorInvalidName);
  std::string key = Resolve(Mem, given, true);
  // Without replace, a last part that is a link also counts as existing, even when its target does
  // not exist.
  if (!replace && (Exists(Mem, key) || Mem->Links.count(Resolve(Mem, given, false)))) return fail(ErrorFileExists);
  if (Mem->Directories.count(key)) return fail(MemErrorAccessDenied);
  if (!Mem->Directories.count(ParentOf(Mem, key))) return fail(MemErrorPathNotFound);
  auto existing = Mem->Files.find(key);
  // A file with read-only, hidden or system set cannot be replaced either.
  if (existing != Mem->Files.end() && (existing->second.Attributes & 0x7)) return fail(MemErrorAccessDenied);
  MemFile& f = Mem->Files[key];
  // Replacing truncates: bytes, attributes and time start over from MemFile's defaults.
  f = MemFile();
  f.Open = true;
  *file = FileHandle{&MemFileMethods, Mem->NextHandle++, Mem};
  Mem->OpenFiles[file->Handle] = key;
  Mem->CreatedFiles.push_back(key);
  return fail(0);
}

uint32_t Write(FileHandle* file, const void* buffer, int32_t n) {
  MemPlatform* Mem = static_cast<MemPlatform*>(file->Context);
  const MemFault* fault = Enter(Mem, MemOp::Write);
  Mem->WriteSizes.push_back(n);
  std::string path;
  MemFile* f = OpenOutput(Mem, file, &path);
  if (!f) return Logged(Mem, MemOp::Write, "", n, MemErrorInvalidHandle);
  if (fault && !fault->Short) return Logged(Mem, MemOp::Write, path, n, fault->Code);
  // A short fault stores half: with n 7, three bytes are appended and ErrorWriteFault is returned.
  int32_t put = fault ? n / 2 : n;
  f->Bytes.append(static_cast<const char*>(buffer), size_t(put));
  return Logged(Mem, MemOp::Write, path, n, put == n ? 0 : ErrorWriteFault);
}

// A failing close still releases the handle, as CloseHandle does.
uint32_t Close(FileHandle* file) {
  MemPlatform* Mem = static_cast<MemPlatform*>(file->Context);
  const MemFault* fault = Enter(Mem, MemOp::Close);
  // The host handle closes once; a second close of it falls through to the output lookup and
  // counts as a misuse.
  if (file->Handle == MemHostFile && !Mem->HostClosed) {
    Mem->HostClosed = true;
    return Logged(Mem, MemOp::Close, "", 0, fault ? fault->Code : 0);
  }
  std::string path;
  MemFile* f = OpenOutput(Mem, file, &path);
  if (!f) return Logged(Mem, MemOp::Close, "", 0, MemErrorInvalidHandle);
  f->Open = false;
  Mem->OpenFiles.erase(file->Handle);
  return Logged(Mem, MemOp::Close, path, 0, fault ? fault->Code : 0);
}

void SetTime(FileHandle* file, uint32_t dosDateTime) {
  MemPlatform* Mem = static_cast<MemPlatform*>(file->Context);
  const MemFault* fault = Enter(Mem, MemOp::SetTime);
  std::string path;
  MemFile* f = OpenOutput(Mem, file, &path);
  // A fault or an unknown handle leaves the time unchanged, and the call is logged with result 0
  // either way.
  if (f && !fault) f->DosDateTime = dosDateTime;
  Logged(Mem, MemOp::SetTime, path, dosDateTime, 0);
}

const FileMethods MemFileMethods = {Read, Write, SetPos, GetPos, GetSize, SetTime, Close};

// Only what SetFileAttributesA can set: read-only, hidden, system, archive, normal, temporary,
// offline, not content indexed. A file left with none reads as normal (0x80).
const uint32_t SettableAttributes = 0x1 | 0x2 | 0x4 | 0x20 | 0x80 | 0x100 | 0x1000 | 0x2000;

void SetAttributes(const FileSystem* fs, const char* path, uint32_t attributes) {
  MemPlatform* Mem = static_cast<MemPlatform*>(fs->Context);
  const MemFault* fault = Enter(Mem, MemOp::SetAttributes);
  std::string given = MemDirectoryKey(path, Mem);
  // Attributes go to the link's target, not to the link.
  std::string key = Resolve(Mem, given, true);
  uint32_t set = attributes & SettableAttributes;
  auto it = Mem->Files.find(key);
  // A fault changes nothing, yet the call is still logged with result 0.
  if (fault) {
  } else if (it != Mem->Files.end()) {
    // 0x10 | 0x1 stores 0x1, since the directory bit is not settable; a file given nothing
    // settable becomes 0x80.
    it->second.Attributes = set ? set : 0x80;
  } else if (Mem->Directories.count(key)) {
    // Directories keep no normal bit, and GetAttributes adds the directory bit back.
    Mem->DirectoryAttributes[key] = set & ~0x80u;
  }
  Logged(Mem, MemOp::SetAttributes, given, attributes, 0);
}

uint32_t GetAttributes(const FileSystem* fs, const char* path) {
  MemPlatform* Mem = static_cast<MemPlatform*>(fs->Context);
  const MemFault* fault = Enter(Mem, MemOp::GetAttributes);
  std::string given = MemDirectoryKey(path, Mem);
  // The last part is not followed, so a link reports itself: a reparse point, with the directory
  // bit when it links a directory and archive (0x20) otherwise.
  std::string key = Resolve(Mem, given, false);
  uint32_t result = InvalidAttributes;
  auto link = Mem->Links.find(key);
  if (fault) {
  } else if (link != Mem->Links.end()) {
    result = (link->second.Directory ? AttributeDirectory : 0x20) | AttributeReparsePoint;
  } else if (Mem->Directories.count(key)) {
    auto extra = Mem->DirectoryAttributes.find(key);
    result = AttributeDirectory | (extra == Mem->DirectoryAttributes.end() ? 0 : extra->second);
  } else if (const MemFile* f = Mem->File(key)) {
    result = f->Attributes;
  }
  Logged(Mem, MemOp::GetAttributes, given, 0, result);
  return result;
}

bool MakeDirectory(const FileSystem* fs, const char* path) {
  MemPlatform* Mem = static_cast<MemPlatform*>(fs->Context);
  const MemFault* fault = Enter(Mem, MemOp::MakeDirectory);
  std::string given = MemDirectoryKey(path, Mem);
  std::string key = Resolve(Mem, given, false);
  // The call fails on a fault, on any existing entry of that name (file, directory or link), and
  // when the parent is not a directory.
  bool ok = !fault && !Exists(Mem, key) && Mem->Directories.count(ParentOf(Mem, key));
  if (ok) {
    Mem->Directories.insert(key);
    Mem->MadeDirectories.push_back(key);
  }
  Logged(Mem, MemOp::MakeDirectory, given, 0, ok ? 0 : 1);
  return ok;
}

uint32_t MakePrivateDirectory(const FileSystem* fs, const char* path) {
  MemPlatform* Mem = static_cast<MemPlatform*>(fs->Context);
  const MemFault* fault = Enter(Mem, MemOp::MakePrivateDirectory);
  std::string given = MemDirectoryKey(path, Mem);
  std::string key = Resolve(Mem, given, false);
  // The first condition that applies decides: a fault, then an existing entry, then a missing
  // parent.
  uint32_t code = fault                                      ? fault->Code
                  : Exists(Mem, key)                              ? ErrorAlreadyExists
                  : !Mem->Directories.count(ParentOf(Mem, key)) ? MemErrorPathNotFound
                                                             : 0;
  if (code == 0) {
    Mem->Directories.insert(key);
    // Private folders are kept apart from MadeDirectories so tests can tell which call made a
    // folder.
    Mem->PrivateDirectories.push_back(key);
  }
  return Logged(Mem, MemOp::MakePrivateDirectory, given, 0, code);
}

uint32_t RemoveFile(const FileSystem* fs, const char* path) {
  MemPlatform* Mem = static_cast<MemPlatform*>(fs->Context);
  const MemFault* fault = Enter(Mem, MemOp::RemoveFile);
  std::string given = Normal(Mem, path);
  std::string key = Resolve(Mem, given, false);
  uint32_t code = MemErrorPathNotFound;
  auto link = Mem->Links.find(key);
  auto file = Mem->Files.find(key);
  if (fault) {
    code = fault->Code;
  } else if (link != Mem->Links.end()) {
    // A link is removed, never its target. A directory link refuses here; RemoveEmptyDirectory
    // removes it.
    code = link->second.Directory ? MemErrorAccessDenied : 0;
    if (code == 0) Mem->Links.erase(link);
  } else if (Mem->Directories.count(key)) {
    code = MemErrorAccessDenied;
  } else if (file != Mem->Files.end()) {
    // An open file gives MemErrorSharing before read-only is looked at; a missing path keeps
    // MemErrorPathNotFound.
    code = file->second.Open ? MemErrorSharing : (file->second.Attributes & 0x1) ? MemErrorAccessDenied : 0;
    if (code == 0) Mem->Files.erase(file);
  }
  if (code == 0) Mem->Removed.push_back(key);
  return Logged(Mem, MemOp::RemoveFile, given, 0, code);
}

uint32_t RemoveEmptyDirectory(const FileSystem* fs, const char* path) {
  MemPlatform* Mem = static_cast<MemPlatform*>(fs->Context);
  const MemFault* fault = Enter(Mem, MemOp::RemoveEmptyDirectory);
  std::string given = MemDirectoryKey(path, Mem);
  std::string key = Resolve(Mem, given, false);
  uint32_t code = MemErrorPathNotFound;
  auto link = Mem->Links.find(key);
  if (fault) {
    code = fault->Code;
  } else if (link != Mem->Links.end()) {
    // A link to a file refuses with ERROR_DIRECTORY; a directory link is removed without looking
    // at its target.
    code = link->second.Directory ? 0 : 267;  // ERROR_DIRECTORY
    if (code == 0) Mem->Links.erase(link);
  } else if (Mem->Directories.count(key)) {
    bool empty = true;
    // A folder is empty only when no file, directory or link in the maps lies below it. Fullness
    // is checked before read-only.
    for (const auto& f : Mem->Files) empty = empty && !Below(f.first, key);
    for (const auto& d : Mem->Directories) empty = empty && !Below(d, key);
    for (const auto& l : Mem->Links) empty = empty && !Below(l.first, key);
    auto extra = Mem->DirectoryAttributes.find(key);
    bool readOnly = extra != Mem->DirectoryAttributes.end() && (extra->second & 0x1);
    code = !empty ? MemErrorNotEmpty : readOnly ? MemErrorAccessDenied : 0;
    if (code == 0) {
      Mem->Directories.erase(key);
      Mem->DirectoryAttributes.erase(key);
    }
  }
  if (code == 0) Mem->Removed.push_back(key);
  return Logged(Mem, MemOp::RemoveEmptyDirectory, given, 0, code);
}

FoundEntry Found(const std::string& name, uint32_t attributes) {
  FoundEntry entry;
  entry.Attributes = attributes;
  // Names longer than the Name buffer are cut to fit and always end in NUL.
  std::snprintf(entry.Name, sizeof entry.Name, "%s", name.c_str());
  return entry;
}

// Only the patterns "folder\*.*" and "folder\*" are understood; "." and ".." come first, then
// the folder's entries in byte order of their names.
bool FindFirstEntry(const FileSystem* fs, const char* pattern, SearchRef* search, FoundEntry* entry) {
  MemPlatform* Mem = static_cast<MemPlatform*>(fs->Context);
  const MemFault* fault = Enter(Mem, MemOp::FindFirstEntry);
  std::string given = Normal(Mem, pattern);
  std::vector<size_t> at = Separators(Mem, given);
  std::string star = at.empty() ? given : given.substr(at.back() + 1);
  // The folder is resolved through links, last part included; a pattern without a separator looks
  // in the empty key.
  std::string dir = at.empty() ? std::string() : Resolve(Mem, given.substr(0, at.back()), true);
  if (fault || (star != "*.*" && star != "*") || !Mem->Directories.count(dir)) {
    Logged(Mem, MemOp::FindFirstEntry, given, 0, 1);
    return false;
  }
  std::map<std::string, uint32_t> children;
  // std::map keeps the names in byte order. A name present in more than one map takes the later
  // map's attributes, with links last.
  for (const auto& f : Mem->Files)
    if (ParentOf(Mem, f.first) == dir) children[f.first.substr(dir.size() + 1)] = f.second.Attributes;
  for (const auto& d : Mem->Directories)
    if (ParentOf(Mem, d) == dir) {
      auto extra = Mem->DirectoryAttributes.find(d);
      children[d.substr(dir.size() + 1)] =
          AttributeDirectory | (extra == Mem->DirectoryAttributes.end() ? 0 : extra->second);
    }
  for (const auto& l : Mem->Links)
    if (ParentOf(Mem, l.first) == dir)
      children[l.first.substr(dir.size() + 1)] =
          (l.second.Directory ? AttributeDirectory : 0x20) | AttributeReparsePoint;
  std::vector<FoundEntry> entries = {Found(".", AttributeDirectory), Found("..", AttributeDirectory)};
  for (const auto& c : children) entries.push_back(Found(c.first, c.second));
  *search = Mem->NextSearch++;
  // The search holds its list and the index of the next entry to hand out, which is 1 because
  // entry 0 is returned now.
  Mem->Searches[*search] = {entries, 1};
  *entry = entries[0];
  Logged(Mem, MemOp::FindFirstEntry, given, 0, 0);
  return true;
}

bool FindNextEntry(const FileSystem* fs, SearchRef search, FoundEntry* entry) {
  MemPlatform* Mem = static_cast<MemPlatform*>(fs->Context);
  const MemFault* fault = Enter(Mem, MemOp::FindNextEntry);
  auto it = Mem->Searches.find(search);
  if (it == Mem->Searches.end()) {
    ++Mem->Misuses;
    Logged(Mem, MemOp::FindNextEntry, "", 0, 1);
    return false;
  }
  // A fault fails the call without advancing, so the next call returns the same entry.
  bool ok = !fault && it->second.second < it->second.first.size();
  if (ok) *entry = it->second.first[it->second.second++];
  Logged(Mem, MemOp::FindNextEntry, "", 0, ok ? 0 : 1);
  return ok;
}

void EndFind(const FileSystem* fs, SearchRef search) {
  MemPlatform* Mem = static_cast<MemPlatform*>(fs->Context);
  Enter(Mem, MemOp::EndFind);
  // Ending an unknown or already ended search counts as a misuse.
  if (!Mem->Searches.erase(search)) ++Mem->Misuses;
  Logged(Mem, MemOp::EndFind, "", 0, 0);
}

bool IsLeadByte(const FileSystem* fs, uint8_t byte) {
  MemPlatform* Mem = static_cast<MemPlatform*>(fs->Context);
  // Counted but neither faulted nor logged, so it never shows in Log or Trace.
  ++Mem->Calls[int(MemOp::IsLeadByte)];
  return Mem->LeadBytes.count(byte) != 0;
}

uint32_t PumpMessages(void* context) {
  MemPlatform* Mem = static_cast<MemPlatform*>(context);
  const MemFault* fault = Enter(Mem, MemOp::PumpMessages);
  uint32_t code = fault ? fault->Code : 0;
  Logged(Mem, MemOp::PumpMessages, "", 0, code);
  // The hook runs after the log entry, so anything it triggers is logged after this call.
  if (Mem->OnPump) Mem->OnPump();
  return code;
}

void RefreshProgress(void* context) {
  MemPlatform* Mem = static_cast<MemPlatform*>(context);
  Enter(Mem, MemOp::RefreshProgress);
  Logged(Mem, MemOp::RefreshProgress, "", 0, 0);
  // As in PumpMessages, OnRefresh runs after this call is logged.
  if (Mem->OnRefresh) Mem->OnRefresh();
}

}  // namespace

FileSystem MemFileSystem(MemPlatform* platform) {
  return FileSystem{platform,        Create,         MakeDirectory,  GetAttributes,
                    SetAttributes,   IsLeadByte,     MakePrivateDirectory, RemoveFile,
                    RemoveEmptyDirectory, FindFirstEntry, FindNextEntry, EndFind, nullptr};
}

ProgressSink MemProgress(MemPlatform* platform) { return ProgressSink{platform, PumpMessages, RefreshProgress}; }

// The one host handle, whose reads come from Host and HostExtents.
FileHandle MemHost(MemPlatform* platform) { return FileHandle{&MemFileMethods, MemHostFile, platform}; }

std::string MemDirectoryKey(const std::string& path, const MemPlatform* platform) {
  std::string key = Normal(platform, path);
  if (EndsInSeparator(platform, key)) key.pop_back();
  return key;
}

void MemPlatform::AddDirectoryTree(const std::string& path) {
  // Ancestors are added too: a\b\c inserts a\b\c, a\b and a, stopping at the empty parent, which
  // is never inserted.
  for (std::string key = MemDirectoryKey(path, this); !key.empty(); key = ParentOf(this, key)) Directories.insert(key);
}

void MemPlatform::AddLink(const std::string& path, const std::string& target, bool directory) {
  // Both the link and its target are stored as directory keys, without a trailing separator.
  Links[MemDirectoryKey(path, this)] = MemLink{MemDirectoryKey(target, this), directory};
}

const MemFile* MemPlatform::File(const std::string& path) const {
  // The path is normalised but not resolved through links.
  auto it = Files.find(Normal(this, path));
  return it == Files.end() ? nullptr : &it->second;
}

int MemPlatform::LogIndex(MemOp op, const std::string& path) const {
  // Returns the first entry with that operation and path as logged, which is before link
  // resolution, or -1 when there is none.
  for (size_t i = 0; i < Log.size(); ++i)
    if (Log[i].Op == op && Log[i].Path == path) return int(i);
  return -1;
}

std::string MemPlatform::Trace(const std::set<MemOp>& ops) const {
  std::string letters;
  for (const MemCall& call : Log)
    if (ops.count(call.Op)) letters += TraceLetters[int(call.Op)];
  return letters;
}
