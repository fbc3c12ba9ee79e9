// Reading packages: listing and extracting them with the head's own walk (archive_walk), over a
// file system that writes nothing and over the native one.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>

#include "archive_walk.h"
#include "entry_names.h"
#include "le_bytes.h"
#include "messages.h"
#include "native.h"
#include "pack.h"
#include "paths.h"
#include "stdio_file.h"
#include "stored_names.h"

namespace {

const int64_t Max32 = 0x7FFFFFFF;

// ---------------------------------------------------------------------------------------------
// The sink: keeps the names made as Windows would hold them, so that the walk over it fails where
// the head's would on a real workspace: a name made twice that the walk may not replace, a
// read-only, hidden or system file replaced, a file where a folder is needed, characters that no
// file name may hold, a path past MaxPathChars. Alone it writes nothing (list); over a disk
// (extract) it makes there what Windows would make: a name met again in another case, or with
// trailing dots and blanks, is the file or folder first made, under its first spelling, and a
// name is made without its trailing dots and blanks. The disk is asked only to create, make and
// set: what exists is what the sink made, the folder being empty at the start.

struct SinkName {
  bool Directory;
  uint32_t Attributes;
  std::string Spelling;  // the path that made it, as the disk was given it
};

typedef std::u32string SinkKeyText;

struct NullSink {
  int CodePage = 0;
  std::map<SinkKeyText, SinkName> Names;  // by SinkKey
  const FileSystem* Disk = nullptr;
};

NullSink* SinkOf(const FileSystem* fs) { return static_cast<NullSink*>(fs->Context); }

bool SinkIsLeadByte(const FileSystem* fs, uint8_t byte) { return CodePageLeadByte(SinkOf(fs)->CodePage, byte); }

uint32_t SinkFoldCharacter(const FileSystem* fs, const char* character, uint32_t length) {
  return CodePageFold(SinkOf(fs)->CodePage, character, length);
}

// A path as Windows finds it: characters split and folded by the shared rule of case
// (NextFoldedCharacter), "/" as "\", a run of separators as one, the last component without its
// trailing dots and blanks (Windows trims only the component a call names; a folder "d " made as
// "d" is not found as "d \f"). A character unknown to the code page stands for itself, above
// every Unicode value. False for a path that the file calls refuse as a name: a control
// character, one of < > " | ? *, or a ':' past the drive.
bool SinkKey(const FileSystem* fs, const char* path, SinkKeyText* key) {
  key->clear();
  uint32_t length = uint32_t(std::strlen(path));
  size_t componentStart = 0;
  for (uint32_t i = 0; i < length;) {
    uint32_t at = i;
    uint32_t c = NextFoldedCharacter(fs, path, length, &i);
    if (i - at == 1) {
      char b = path[at];
      if (b == '\\' || b == '/') {
        if (key->size() > componentStart) {
          *key += U'\\';
          componentStart = key->size();
        }
        continue;
      }
      if (uint8_t(b) < 0x20 || std::strchr(WindowsForbidden, b) || (b == ':' && at != 1)) return false;
    }
    if (c == 0) c = 0x110000u + (uint32_t(uint8_t(path[at])) << 8 | (i - at > 1 ? uint8_t(path[at + 1]) : 0));
    *key += char32_t(c);
  }
  while (key->size() > componentStart && (key->back() == U'.' || key->back() == U' ')) key->pop_back();
  if (!key->empty() && key->back() == U'\\') key->pop_back();
  return true;
}

// The spelling a name made now gets: its folder's spelling, "\\" and the last component of path
// without its trailing dots and blanks (trail bytes are never '.' or ' ').
std::string MadeSpelling(const FileSystem* fs, const std::string& folderSpelling, const char* path) {
  uint32_t length = uint32_t(std::strlen(path));
  uint32_t start = 0, end = 0, componentStart = 0;
  for (uint32_t i = 0; i < length;) {
    uint32_t at = i;
    i += fs->IsLeadByte(fs, uint8_t(path[at])) && at + 1 < length ? 2 : 1;
    bool separator = i - at == 1 && (path[at] == '\\' || path[at] == '/');
    if (separator) componentStart = i;
    else start = componentStart, end = i;
  }
  while (end > start && (path[end - 1] == '.' || path[end - 1] == ' ')) --end;
  return folderSpelling + "\\" + std::string(path + start, end - start);
}

SinkKeyText ParentKey(const SinkKeyText& key) {
  size_t cut = key.rfind(U'\\');
  return cut == SinkKeyText::npos ? SinkKeyText() : key.substr(0, cut);
}

bool IsSinkDirectory(const NullSink* sink, const SinkKeyText& key) {
  auto it = sink->Names.find(key);
  return it != sink->Names.end() && it->second.Directory;
}

uint32_t SinkNoRead(FileHandle*, void*, int32_t) { return ErrorInvalidFunction; }
uint32_t SinkWrite(FileHandle*, const void*, int32_t) { return 0; }
uint32_t SinkNoSetPos(FileHandle*, int32_t) { return ErrorInvalidFunction; }
uint32_t SinkNoGetPos(FileHandle*, int32_t*) { return ErrorInvalidFunction; }
uint32_t SinkNoGetSize(FileHandle*, int32_t*) { return ErrorInvalidFunction; }
void SinkSetTime(FileHandle*, uint32_t) {}
uint32_t SinkClose(FileHandle*) { return 0; }
const FileMethods SinkMethods = {SinkNoRead,    SinkWrite,   SinkNoSetPos, SinkNoGetPos,
                                 SinkNoGetSize, SinkSetTime, SinkClose};

uint32_t SinkCreate(const FileSystem* fs, const char* path, bool replace, FileHandle* file) {
  NullSink* sink = SinkOf(fs);
  size_t length = std::strlen(path);
  SinkKeyText key;
  if (length > size_t(MaxPathChars)) return ErrorFilenameExcedRange;
  if (length == 0 || EndsWithBackslash(fs, path, uint32_t(length)) || path[length - 1] == '/' ||
      !SinkKey(fs, path, &key))
    return ErrorInvalidName;
  if (!IsSinkDirectory(sink, ParentKey(key))) return ErrorPathNotFound;
  auto it = sink->Names.find(key);
  bool exists = it != sink->Names.end();
  if (exists) {
    if (!replace) return ErrorFileExists;
    if (it->second.Directory || (it->second.Attributes & (AttributeReadOnly | AttributeHidden | AttributeSystem)))
      return ErrorAccessDenied;
  }
  std::string spelling = exists ? it->second.Spelling : MadeSpelling(fs, sink->Names[ParentKey(key)].Spelling, path);
  if (sink->Disk) {
    if (uint32_t rc = sink->Disk->Create(sink->Disk, spelling.c_str(), exists, file)) return rc;
  } else {
    *file = FileHandle{&SinkMethods, 0, sink};
  }
  sink->Names[key] = SinkName{false, AttributeArchive, spelling};
  return 0;
}

bool SinkMakeDirectory(const FileSystem* fs, const char* path) {
  NullSink* sink = SinkOf(fs);
  SinkKeyText key;
  // CreateDirectoryA leaves room for an 8.3 name: MAX_PATH less 12 characters.
  if (std::strlen(path) > size_t(MaxFolderPathChars)) return false;
  if (!SinkKey(fs, path, &key) || !IsSinkDirectory(sink, ParentKey(key)) || sink->Names.count(key)) return false;
  std::string spelling = MadeSpelling(fs, sink->Names[ParentKey(key)].Spelling, path);
  if (sink->Disk && !sink->Disk->MakeDirectory(sink->Disk, spelling.c_str())) return false;
  sink->Names[key] = SinkName{true, AttributeDirectory, spelling};
  return true;
}

uint32_t SinkGetAttributes(const FileSystem* fs, const char* path) {
  NullSink* sink = SinkOf(fs);
  SinkKeyText key;
  if (!SinkKey(fs, path, &key)) return InvalidAttributes;
  auto it = sink->Names.find(key);
  return it == sink->Names.end() ? InvalidAttributes : it->second.Attributes;
}

// What SetFileAttributesA can set on a file: read-only, hidden, system, archive, normal,
// temporary, offline, not content indexed; a file left with none reads as normal.
void SinkSetAttributes(const FileSystem* fs, const char* path, uint32_t attributes) {
  NullSink* sink = SinkOf(fs);
  SinkKeyText key;
  if (!SinkKey(fs, path, &key)) return;
  auto it = sink->Names.find(key);
  if (it == sink->Names.end() || it->second.Directory) return;
  uint32_t set = attributes & (0x1 | 0x2 | 0x4 | 0x20 | 0x80 | 0x100 | 0x1000 | 0x2000);
  it->second.Attributes = set ? set : AttributeNormal;
  if (sink->Disk) sink->Disk->SetAttributes(sink->Disk, it->second.Spelling.c_str(), attributes);
}

// A sink whose workspace, ShortestWorkDir, exists and is empty; names in codePage (0: bytes
// beyond ASCII taken one by one and exactly); over disk when it is not null.
FileSystem SinkFileSystem(NullSink* sink, int codePage, const FileSystem* disk = nullptr) {
  sink->CodePage = codePage;
  sink->Disk = disk;
  FileSystem fs = {};
  fs.Context = sink;
  fs.Create = SinkCreate;
  fs.MakeDirectory = SinkMakeDirectory;
  fs.GetAttributes = SinkGetAttributes;
  fs.SetAttributes = SinkSetAttributes;
  fs.IsLeadByte = SinkIsLeadByte;
  if (codePage != 0) fs.FoldCharacter = SinkFoldCharacter;
  SinkKeyText drive, workspace;
  SinkKey(&fs, "C:", &drive);
  SinkKey(&fs, ShortestWorkDir, &workspace);
  sink->Names[drive] = SinkName{true, AttributeDirectory, "C:"};
  sink->Names[workspace] = SinkName{true, AttributeDirectory, std::string(ShortestWorkDir, ShortestWorkDirChars - 1)};
  return fs;
}

// ---------------------------------------------------------------------------------------------
// One walk of a package

uint32_t GoOn(void*) { return 0; }
void Quiet(void*) {}
const ProgressSink NoProgress = {nullptr, GoOn, Quiet};

void Observe(void* observer, const EntryHeader& header, const char* name, uint32_t nameLength) {
  static_cast<std::vector<ListedEntry>*>(observer)->push_back(ListedEntry{
      header.RunFlag, header.DataSize, header.DosDateTime, header.Attributes, std::string(name, nameLength), true});
}

// The state of one walk over a file system, the workspace being ShortestWorkDir.
struct PackageWalk {
  FileHandle Host = {};
  int32_t TotalSize = 0, DoneSize = 0;
  char RunFile[MaxPathChars + 1] = {};
  Text List = {};
  ArchiveWalk Walk = {};
  std::vector<ListedEntry> Entries;
  int CodePage = 0;  // of the names, for messages

  PackageWalk(const FileSystem* fs, const std::string& hostPath) {
    Walk.Files = fs;
    Walk.Progress = &NoProgress;
    Walk.Host = &Host;
    Walk.HostPath = hostPath.c_str();
    Walk.WorkDir = ShortestWorkDir;
    Walk.OnEntry = Observe;
    Walk.Observer = &Entries;
    Walk.TotalSize = &TotalSize;
    Walk.DoneSize = &DoneSize;
    Walk.RunFile = RunFile;
    Walk.ExtractedList = &List;
  }
  ~PackageWalk() {
    if (Host.Methods) Host.Methods->Close(&Host);
    TextFree(&List);
  }
  PackageWalk(const PackageWalk&) = delete;
  PackageWalk& operator=(const PackageWalk&) = delete;
};

// Opens the package for a walk; false with *error.
bool OpenPackage(const std::string& file, PackageWalk* walk, std::string* error) {
  fs::path path = NativePath(file);
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  if (!ec && size > uintmax_t(Max32)) {
    *error = Quote(file) + " is 2 GiB or larger; the head cannot read it";
    return false;
  }
  if (!OpenForReading(path, &walk->Host)) {
    *error = "cannot open " + Quote(file) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Why the sink refused to create a path, as Windows would.
std::string CreateProblem(uint32_t code) {
  switch (code) {
    case ErrorFileExists:
    case ErrorAlreadyExists:
      return "an entry before it made a file or folder of that name (names that differ only in case or in "
             "trailing dots and blanks are one name)";
    case ErrorPathNotFound:
      return "its folder cannot be made (a file of that name comes before it, or its folders are separated "
             "by \"/\" and were never made)";
    case ErrorAccessDenied:
      return "it would replace a read-only, hidden or system file, or a folder, made before it";
    case ErrorInvalidName:
      return "it is no file name (empty, ending in a folder separator, or holding one of < > \" | ? *)";
  }
  return "system error " + std::to_string(code);
}

// One line about why a walk failed. target is the native folder of an extraction, or null for
// the sink.
std::string Problem(const PackageWalk& w, StageResult result, const std::string& file, const NativeTarget* target) {
  const ArchiveWalk& walk = w.Walk;
  std::string which;
  if (!w.Entries.empty())
    which = "entry " + std::to_string(w.Entries.size()) + " (" + ShownStoredName(w.Entries.back().Name, w.CodePage) + ")";
  if (result.Subject == walk.OutputPath) {
    if (result.Code == ErrorFilenameExcedRange && !target)
      return which + " has a name too long to extract: behind the shortest workspace path the head can make, " +
             std::string(ShortestWorkDir).replace(7, 8, "XXXXXXXX") + ", it passes " +
             std::to_string(MaxPathChars) + " characters";
    if (target)
      return "cannot extract " + which + " to " + Quote(TargetPath(*target, walk.OutputPath)) + ": " +
             target->LastError;
    return which + ": the head could not create it: " + CreateProblem(result.Code);
  }
  switch (walk.Refusal) {
    case RefusedNoArchive:
      return Quote(file) + ": not a PE executable with section data (payload start is 0)";
    case RefusedNegativeSize:
      return "an entry has a negative name length or data size";
    case RefusedTotalTooLarge:
      return "the entries hold more than 2^31-1 bytes of data together, which the head cannot count";
    case RefusedNoTerminator:
      return "the archive has no complete terminator (nothing is appended, or an entry reaches past the end of "
             "the file)";
    case RefusedNoData:
      return "the entries hold no data, which the head refuses";
    case RefusedName: {
      const std::string& name = w.Entries.back().Name;
      return which + " has a name the head refuses: it " +
             NamePolicyText(CheckEntryName(w.Walk.Files, name.data(), int32_t(name.size())));
    }
    case RefusedChecksum:
      return which + ": checksum mismatch";
    case RefusedNoRunFile:
      return "no entry is flagged to run";
    case RefusedNothing:
      break;
  }
  if (walk.PayloadStart == 0) return Quote(file) + ": cannot read its PE headers: the file is cut short or unreadable";
  if (result.Code == ErrorHandleEof)
    return "the archive is cut short: a header runs past the end of the file, so it has no complete terminator";
  return "cannot read " + Quote(file) + " (system error " + std::to_string(result.Code) + ")";
}

// The PE file header and the optional header of a file, as they stand behind the "PE\0\0"
// signature that e_lfanew (at 0x3C) points at: the 20 bytes of the file header and as much of the
// optional header as the file holds, up to 240 bytes (a PE32+ one with every data directory).
// False when the file has no PE signature or is cut short before the file header ends.
bool ReadPeHeaders(const std::string& file, std::string* headers) {
  FileHandle f = {};
  if (!OpenForReading(NativePath(file), &f)) return false;
  std::string lfanew(4, '\0'), signature(4, '\0');
  int32_t size = 0;
  bool ok = f.Methods->GetSize(&f, &size) == 0 && f.Methods->SetPos(&f, 0x3C) == 0 &&
            f.Methods->Read(&f, &lfanew[0], 4) == 0;
  int64_t at = ok ? int64_t(U32(lfanew, 0)) + 4 : 0;
  ok = ok && at + 20 <= size && f.Methods->SetPos(&f, int32_t(at - 4)) == 0 &&
       f.Methods->Read(&f, &signature[0], 4) == 0 && signature == std::string("PE\0\0", 4);
  if (ok) {
    headers->assign(size_t(std::min<int64_t>(20 + 240, size - at)), '\0');
    ok = f.Methods->Read(&f, &(*headers)[0], int32_t(headers->size())) == 0;
  }
  f.Methods->Close(&f);
  return ok;
}

// Where the certificate table of a PE image is in the file (the security entry of its data
// directory holds a file offset, not an address); false when it has none or the headers cannot
// be read.
bool CertificateTable(const std::string& file, int64_t* begin, int64_t* end) {
  std::string h;
  if (!ReadPeHeaders(file, &h) || h.size() < 22) return false;
  // The optional header follows the 20-byte file header. PE32 (0x10B): the count of directory
  // entries at 92, the entries from 96; PE32+ (0x20B) 16 bytes on. The certificate table is
  // entry 4.
  const size_t optional = 20, shift = U16(h, optional) == 0x20B ? 16 : 0;
  const size_t entry = optional + 96 + shift + 4 * 8;
  if (h.size() < entry + 8 || U32(h, optional + 92 + shift) <= 4) return false;
  uint32_t offset = U32(h, entry), size = U32(h, entry + 4);
  if (offset == 0 || size == 0) return false;
  *begin = offset;
  *end = int64_t(offset) + size;
  return true;
}

}  // namespace

std::string ShownStoredName(const std::string& stored, int codePage) {
  if (codePage != 0) return Printable(NarrowPath(fs::path(DecodeStoredText(stored, codePage))));
  std::string shown;
  for (unsigned char c : stored) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    shown += c < 0x20 || c >= 0x7F ? std::string(hex) : std::string(1, char(c));
  }
  return shown;
}

std::string HeadKindOf(const std::string& file) {
  // Subsystem is the 16-bit field at 68 of the optional header, whose size is the file header's
  // 16-bit field at 16.
  std::string h;
  if (!ReadPeHeaders(file, &h) || h.size() < 20 + 70 || U16(h, 16) < 70) return "";
  uint32_t subsystem = U16(h, 20 + 68);
  if (subsystem == 2) return "windowed";
  if (subsystem == 3) return "console";
  return "subsystem " + std::to_string(subsystem);
}

bool ListPackage(const std::string& file, std::vector<ListedEntry>* entries, std::string* error, int codePage) {
  entries->clear();
  error->clear();
  NullSink sink;
  FileSystem sinkFs = SinkFileSystem(&sink, codePage);
  PackageWalk w(&sinkFs, file);
  w.CodePage = codePage;
  if (!OpenPackage(file, &w, error)) return false;
  StageResult result = WalkArchive(&w.Walk);
  if (result.Code == 0) {
    *entries = w.Entries;
    return true;
  }
  int64_t signatureBegin = 0, signatureEnd = 0;
  if (w.Walk.PayloadStart > 0 && CertificateTable(file, &signatureBegin, &signatureEnd) &&
      w.Walk.PayloadStart >= signatureBegin && w.Walk.PayloadStart < signatureEnd) {
    // A signed head alone: what the walk took for entries is the signature.
    *error = Quote(file) + ": no package: behind the head's sections comes its signature (a certificate "
             "table), not an archive";
    return false;
  }
  if (w.Walk.Refusal == RefusedChecksum) w.Entries.back().ChecksumOk = false;
  *error = Problem(w, result, file, nullptr);
  *entries = w.Entries;
  if (entries->empty() && w.Walk.PayloadStart > 0) {
    // Refused before the extraction met an entry: list what the extraction alone would meet.
    NullSink more;
    FileSystem moreFs = SinkFileSystem(&more, codePage);
    PackageWalk d(&moreFs, file);
    std::string ignored;
    if (OpenPackage(file, &d, &ignored)) {
      ExtractArchive(&d.Walk, w.Walk.PayloadStart);
      if (d.Walk.Refusal == RefusedChecksum) d.Entries.back().ChecksumOk = false;
      *entries = d.Entries;
    }
  }
  return false;
}

bool ExtractPackage(const std::string& file, const std::string& dir, std::string* error, int codePage) {
  error->clear();
  fs::path root = NativePath(dir);
  std::error_code ec;
  fs::file_status status = fs::status(root, ec);
  bool exists = fs::exists(status);
  if (exists && !fs::is_directory(status)) {
    *error = Quote(dir) + " is not a folder";
    return false;
  }
  if (exists && (!fs::is_empty(root, ec) || ec)) {
    *error = "the folder " + Quote(dir) + " is not empty: extract into a new or empty folder";
    return false;
  }
  // The head's decision first, writing nothing: a package it refuses leaves nothing behind.
  std::vector<ListedEntry> entries;
  if (!ListPackage(file, &entries, error, codePage)) return false;
  if (!exists && !fs::create_directory(root, ec)) {
    *error = "cannot create the folder " + Quote(dir) + ": " + ec.message();
    return false;
  }
  NativeTarget target;
  target.Root = root;
  target.CodePage = codePage;
  FileSystem nativeFs = NativeFileSystem(&target);
  NullSink sink;
  FileSystem sinkFs = SinkFileSystem(&sink, codePage, &nativeFs);
  PackageWalk w(&sinkFs, file);
  w.CodePage = codePage;
  StageResult result = StageResult{ErrorInvalidFunction, nullptr};
  if (OpenPackage(file, &w, error)) {
    result = WalkArchive(&w.Walk);
    if (result.Code) *error = Problem(w, result, file, &target);
  }
  if (result.Code == 0) return true;
  RemoveMade(&target);
  if (!exists) fs::remove(root, ec);
  return false;
}
