// Writing a package: the head cut where its sections' raw data ends and made the package's by
// BuildHeadImage (head_image.h), one entry per file in the order of their stored names'
// bytes, then a terminator; the image checksum set over the whole file last. Written beside the
// output and renamed over it at the end, so that a failed run leaves nothing.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <system_error>
#include <vector>

#include "archive_format.h"
#include "collect.h"
#include "head_image.h"
#include "messages.h"
#include "native.h"
#include "pack.h"
#include "payload_location.h"
#include "pe_resources.h"
#include "resource_files.h"
#include "stdio_file.h"
#include "stored_names.h"

namespace {

const int64_t Max32 = 0x7FFFFFFF;  // every size and position in a package is a signed 32-bit number
const size_t Chunk = 65536;
// The head is read whole into memory to rebuild its resources: far beyond any head.
const int32_t MaxHeadBytes = 256 << 20;

// A workspace below a user's profile is 42 characters and the user name's length; 60 is what a
// user name of 18 characters makes, and the room a stored name should leave to unpack on most
// machines.
const char TypicalWorkDir[] =
    "C:\\Users\\NAME\\AppData\\Local\\Temp\\~sfxXXXXXXXX\\, 60 characters with a user name of 18";
const int32_t TypicalWorkDirChars = 60;

// Windows' ANSI code pages, the only ones a system reads names in.
const char AnsiCodePages[] = "874, 932, 936, 949, 950 or 1250 to 1258";
const int AnsiCodePageNumbers[] = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

}  // namespace

std::string CodePageProblem(int codePage) {
  std::string n = std::to_string(codePage);
  if (codePage == 65001 || codePage == 65000 || codePage == 1200 || codePage == 1201 ||
      codePage == 12000 || codePage == 12001)
    return "code page " + n + " is a Unicode encoding, which Windows never uses for the names "
           "the head reads: take the ANSI code page of the systems the package is for (" +
           AnsiCodePages + ")";
  bool ansi = std::find(std::begin(AnsiCodePageNumbers), std::end(AnsiCodePageNumbers), codePage) !=
              std::end(AnsiCodePageNumbers);
  if (ansi && CodePageAvailable(codePage)) return std::string();
  return "code page " + n + " is not one that sfxbuild can write names in: take the ANSI code "
         "page of the systems the package is for (" + AnsiCodePages + ")";
}

namespace {

// A stored name as list prints it: the path below the packed folder, "\\" between folders.
std::string StoredShown(const Item& item) {
  std::string shown = item.Shown;
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

// A name as typed (folders separated by "\\" or "/") as Windows compares it: its components
// folded by the rule of case in the code page, as the stored names are (Item::Folded); a
// component that cannot be stored with ASCII letters in upper case, as that rule folds them.
std::vector<std::u32string> FoldTyped(const std::string& name, int codePage) {
  std::vector<std::u32string> folded;
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '\\' && name[i] != '/') {
      part += name[i];
      continue;
    }
    std::string stored, why;
    std::vector<std::u32string> one;
    if (FormStoredName({NativeText(part)}, codePage, &stored, &one, &why)) {
      folded.push_back(one[0]);
    } else {
      folded.emplace_back();
      for (char c : part) folded.back() += char32_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : uint8_t(c));
    }
    part.clear();
  }
  return folded;
}

// The stored names that --run probably meant when it names none: the same name but for case
// (any letter the code page folds), the same file name in another folder, the name given with
// the packed folder in front.
std::vector<std::string> NearestRunNames(const std::vector<Item>& items, const std::string& run,
                                         const std::string& dir, int codePage) {
  std::string wanted = run;
  std::replace(wanted.begin(), wanted.end(), '/', '\\');
  std::string folder = dir;
  std::replace(folder.begin(), folder.end(), '/', '\\');
  while (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
  while (folder.size() > 2 && folder[0] == '.' && folder[1] == '\\') folder.erase(0, 2);
  std::vector<std::u32string> whole = FoldTyped(wanted, codePage), inside;
  if (wanted.compare(0, folder.size() + 1, folder + "\\") == 0)
    inside = FoldTyped(wanted.substr(folder.size() + 1), codePage);
  const std::u32string& leaf = whole.back();

  // The closer kinds first: the name itself but for case or the folder in front, then the file
  // name alone.
  std::vector<std::string> found[2];
  for (const Item& item : items) {
    if (item.Folded == whole || (!inside.empty() && item.Folded == inside))
      found[0].push_back(StoredShown(item));
    else if (!item.Folded.empty() && item.Folded.back() == leaf)
      found[1].push_back(StoredShown(item));
  }
  found[0].insert(found[0].end(), found[1].begin(), found[1].end());
  if (found[0].size() > 3) found[0].resize(3);
  return found[0];
}

// The package's bytes, gathered into pieces of about Chunk bytes for WriteStream.
struct Writer {
  FILE* File = nullptr;
  std::string Shown;  // the output, for messages
  PeChecksum Checksum;
  std::vector<char> Pending;
  bool Put(const void* bytes, size_t n, std::string* error) {
    Checksum.Add(bytes, n);
    const char* p = static_cast<const char*>(bytes);
    Pending.insert(Pending.end(), p, p + n);
    return Pending.size() < Chunk || Flush(error);
  }
  bool Flush(std::string* error) {
    if (WriteStream(File, Pending.data(), Pending.size())) {
      Pending.clear();
      return true;
    }
    *error = "cannot write " + Quote(Shown) + ": " + std::strerror(errno);
    return false;
  }
};

// The offset where the raw data of the PE sections of the head ends, or false with *error.
bool LocatePayload(FileHandle* head, const std::string& what, int32_t* start, std::string* error) {
  uint32_t rc = head->Methods->SetPos(head, 0);
  if (!rc) rc = FindPayloadStart(head, start);
  if (rc) {
    *error = what + ": cannot read its PE headers: the file is cut short or unreadable";
    return false;
  }
  if (*start <= 0) {
    *error = what + ": not a PE executable with section data (payload start is 0)";
    return false;
  }
  return true;
}

bool ReadHead(FileHandle* head, int32_t start, const std::string& shownHead, std::string* bytes,
              std::string* error) {
  if (start > MaxHeadBytes) {
    *error = "the head " + Quote(shownHead) + " is " + std::to_string(start) +
             " bytes up to where its sections end, more than 256 MiB";
    return false;
  }
  bytes->assign(size_t(start), '\0');
  if (head->Methods->SetPos(head, 0) || head->Methods->Read(head, &(*bytes)[0], start)) {
    *error = "cannot read the head " + Quote(shownHead);
    return false;
  }
  return true;
}

// A whole input file of at most `limit` bytes (one more tells that it is larger).
bool ReadInputFile(const std::string& option, const std::string& path, uint32_t limit,
                   std::string* bytes, std::string* error) {
  FILE* in = OpenStream(NativePath(path), "rb");
  if (!in) {
    *error = option + ": cannot open " + Quote(path) + ": " + std::strerror(errno);
    return false;
  }
  bytes->clear();
  std::vector<char> buffer(Chunk);
  size_t n = 0;
  while (bytes->size() <= limit && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
    bytes->append(buffer.data(), n);
  bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) {
    *error = option + ": cannot read " + Quote(path);
    return false;
  }
  return true;
}

// --icon and --resources into o->Identity.
bool ReadIdentityFiles(PackOptions* o, std::string* error) {
  std::string bytes;
  if (!o->IconFile.empty()) {
    if (!ReadInputFile("--icon", o->IconFile, MaxResourceInput, &bytes, error)) return false;
    if (!ReadIcoFile(bytes, &o->Identity.Icon, error)) {
      *error = "--icon " + Quote(o->IconFile) + " " + *error;
      return false;
    }
    o->Identity.HaveIcon = true;
  }
  if (!o->ResourceFile.empty()) {
    if (!ReadInputFile("--resources", o->ResourceFile, MaxResourceInput, &bytes, error)) return false;
    if (!ReadResFile(bytes, &o->Identity.Resources, error)) {
      *error = "--resources " + Quote(o->ResourceFile) + " " + *error;
      return false;
    }
    o->Identity.HaveResources = true;
  }
  return true;
}

bool WriteEntry(const Item& item, bool run, Writer* out, std::string* error) {
  EntryHeader header;
  header.RunFlag = run ? 1 : 0;
  header.NameLength = int32_t(item.Stored.size());
  header.DataSize = int32_t(item.Size);
  header.DosDateTime = item.DosDateTime;
  header.Attributes = item.Attributes;
  if (!out->Put(&header, sizeof header, error) || !out->Put(item.Stored.data(), item.Stored.size(), error))
    return false;

  FILE* in = OpenStream(item.Path, "rb");
  if (!in) {
    *error = "cannot open " + Quote(item.Shown) + ": " + std::strerror(errno);
    return false;
  }
  uint32_t sum = ByteSum(item.Stored.data(), item.Stored.size());
  std::vector<char> buffer(Chunk);
  bool ok = true;
  for (int64_t left = item.Size; ok && left > 0;) {
    size_t n = size_t(std::min<int64_t>(left, int64_t(Chunk)));
    if (std::fread(buffer.data(), 1, n, in) != n) {
      *error = Quote(item.Shown) + " shrank while it was being packed";
      ok = false;
    } else {
      sum += ByteSum(buffer.data(), n);
      ok = out->Put(buffer.data(), n, error);
      left -= int64_t(n);
    }
  }
  if (ok && std::fgetc(in) != EOF) {
    *error = Quote(item.Shown) + " grew while it was being packed";
    ok = false;
  }
  std::fclose(in);
  uint8_t checksum[4] = {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), uint8_t(sum >> 24)};
  return ok && out->Put(checksum, 4, error);
}

// Why -o cannot name the package, or "": only a regular file is ever replaced, in a folder
// that exists.
std::string OutputProblem(const std::string& output) {
  fs::path path = NativePath(output);
  switch (KindOfPath(path)) {
    case PathKind::Folder:
      return "-o " + Quote(output) + " is a folder; name the package file to write";
    case PathKind::Other:
      return "-o " + Quote(output) +
             " is not a regular file (a link, a device, a FIFO or a socket); pack replaces only regular files";
    case PathKind::Missing:
    case PathKind::RegularFile:
      break;
  }
  fs::path parent = path.parent_path();
  std::error_code ec;
  if (!parent.empty() && !fs::is_directory(parent, ec))
    return "-o " + Quote(output) + ": the folder " + Quote(NarrowPath(parent)) + " does not exist";
  return std::string();
}

bool WritePackage(const PackOptions& o, const std::string& head, uint32_t checksumAt,
                  const std::vector<Item>& items, const Item* run, std::string* error) {
  std::string temporary = o.Output + "." + std::to_string(ProcessId()) + ".part";
  fs::path temporaryPath = NativePath(temporary), outputPath = NativePath(o.Output);
  Writer out;
  out.Shown = o.Output;
  out.File = CreateNewStream(temporaryPath);
  if (!out.File) {
    *error = "cannot create the package " + Quote(o.Output) + " (its temporary file " + Quote(temporary) +
             "): " + std::strerror(errno);
    return false;
  }
  bool ok = out.Put(head.data(), head.size(), error);
  for (size_t i = 0; ok && i < items.size(); ++i) ok = WriteEntry(items[i], &items[i] == run, &out, error);
  if (ok) {
    uint8_t terminator[sizeof(EntryHeader)] = {};
    ok = out.Put(terminator, sizeof terminator, error) && out.Flush(error);
  }
  if (ok) {
    uint32_t sum = out.Checksum.Finish();
    uint8_t field[4] = {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), uint8_t(sum >> 24)};
    if (std::fseek(out.File, long(checksumAt), SEEK_SET) != 0 || !WriteStream(out.File, field, 4)) {
      *error = "cannot write " + Quote(o.Output) + ": " + std::strerror(errno);
      ok = false;
    }
  }
  if (std::fclose(out.File) != 0 && ok) {
    *error = "cannot write " + Quote(o.Output) + ": " + std::strerror(errno);
    ok = false;
  }
  // Once more at the end: what -o names may have changed while the files were read.
  if (ok) {
    std::string problem = OutputProblem(o.Output);
    if (!problem.empty()) {
      *error = problem;
      ok = false;
    }
  }
  if (ok && !RenameOver(temporaryPath, outputPath)) {
    *error = "cannot replace " + Quote(o.Output) + " with the new package";
    ok = false;
  }
  if (!ok) {
    std::error_code ignored;
    fs::remove(temporaryPath, ignored);
  }
  return ok;
}

}  // namespace

bool MakeStoredName(const std::vector<NativeString>& components, int codePage, std::string* stored,
                    std::string* error) {
  if (codePage != 0 && !(*error = CodePageProblem(codePage)).empty()) return false;
  return FormStoredName(components, codePage, stored, nullptr, error);
}

bool PackDirectory(const PackOptions& options, std::string* error, PackReport* report) {
  error->clear();
  PackOptions o = options;
  // "./bin/app.exe", as POSIX shells complete it, names bin\app.exe.
  while (o.RunName.size() > 2 && o.RunName[0] == '.' && (o.RunName[1] == '/' || o.RunName[1] == '\\'))
    o.RunName.erase(0, 2);
  LoadTimeZone();
  if (o.CodePage != 0 && !(*error = CodePageProblem(o.CodePage)).empty()) return false;
  std::string outputProblem = OutputProblem(o.Output);
  if (!outputProblem.empty()) {
    *error = outputProblem;
    return false;
  }
  FileIdentity output, headIdentity;
  bool outputExists = KindOfPath(NativePath(o.Output)) == PathKind::RegularFile &&
                      IdentifyFile(NativePath(o.Output), &output);
  if (outputExists && IdentifyFile(NativePath(o.Head), &headIdentity) && headIdentity == output) {
    *error = "-o " + Quote(o.Output) + " names the head; the package would replace it";
    return false;
  }
  if (!ReadIdentityFiles(&o, error)) return false;
  fs::path root = NativePath(o.Dir);
  std::error_code ec;
  fs::file_status rootStatus = fs::status(root, ec);
  if (!fs::exists(rootStatus)) {
    *error = "the folder " + Quote(o.Dir) + " does not exist";
    return false;
  }
  if (!fs::is_directory(rootStatus)) {
    *error = Quote(o.Dir) + " is not a folder";
    return false;
  }

  std::vector<Item> items;
  if (!Collect(root, o.Dir, o.CodePage, o.SourceDateEpoch, outputExists ? &output : nullptr, &items, error))
    return false;
  if (items.empty()) {
    *error = "the folder " + Quote(o.Dir) + " holds no files";
    return false;
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.Stored < b.Stored; });
  for (size_t i = 1; i < items.size(); ++i) {
    if (items[i].Stored == items[i - 1].Stored) {
      *error = Quote(items[i - 1].Shown) + " and " + Quote(items[i].Shown) + " would be stored under one name";
      return false;
    }
  }
  std::vector<NameKey> names;
  for (const Item& item : items) names.push_back(NameKey{item.Shown, &item.Folded});
  if (!CheckCaseClashes(names, error)) return false;

  const Item* run = nullptr;
  for (const Item& item : items)
    if (MatchesRun(item, o.RunName)) run = &item;
  if (!run) {
    *error = "--run " + Quote(o.RunName) + " names no file stored from " + Quote(o.Dir);
    std::vector<std::string> near = NearestRunNames(items, o.RunName, o.Dir, o.CodePage);
    for (size_t i = 0; i < near.size(); ++i)
      *error += (i > 0                ? ", "
                 : near.size() == 1 ? "; the nearest stored name: "
                                    : "; the nearest stored names: ") +
                Quote(near[i]);
    return false;
  }
  if (report) {
    report->Entries.clear();
    report->Warnings.clear();
    for (const Item& item : items) {
      report->Entries.push_back(PackedEntry{StoredShown(item), item.Size, &item == run});
      if (int64_t(item.Stored.size()) > MaxPathChars - TypicalWorkDirChars)
        report->Warnings.push_back(
            Quote(StoredShown(item)) + " is a stored name of " + std::to_string(item.Stored.size()) +
            " bytes: below a workspace under a user's profile (" + TypicalWorkDir +
            ") it passes the " + std::to_string(MaxPathChars) +
            " characters Windows accepts, and the package fails there with \"File name is too "
            "long\"; names of up to " + std::to_string(MaxPathChars - TypicalWorkDirChars) +
            " bytes are safe");
    }
  }

  int64_t dataTotal = 0, entriesTotal = 0;
  for (const Item& item : items) {
    if (item.Size > Max32) {
      *error = Quote(item.Shown) + " is 2 GiB or larger; the head reads sizes as signed 32-bit";
      return false;
    }
    dataTotal += item.Size;
    entriesTotal += EntryOverhead + int64_t(item.Stored.size()) + item.Size;
  }
  if (dataTotal == 0) {
    *error = "every file is empty: the head refuses an archive with no data";
    return false;
  }
  if (dataTotal > Max32) {
    *error = "the files hold " + std::to_string(dataTotal) +
             " bytes together, more than 2^31-1, which the head cannot count";
    return false;
  }

  FileHandle head;
  if (!OpenForReading(NativePath(o.Head), &head)) {
    *error = "cannot open the head " + Quote(o.Head) + ": " + std::strerror(errno);
    return false;
  }
  int32_t start = 0, headSize = 0;
  bool ok = LocatePayload(&head, "the head " + Quote(o.Head), &start, error);
  if (ok && (head.Methods->GetSize(&head, &headSize) || headSize < start)) {
    *error = "the head " + Quote(o.Head) + " ends before its sections' raw data (payload start " +
             std::to_string(start) + ")";
    ok = false;
  }
  int64_t joined = int64_t(start) + entriesTotal + int64_t(sizeof(EntryHeader));
  if (ok && joined > Max32) {
    *error = "the package would be " + std::to_string(joined) + " bytes: 2 GiB or more, which the head cannot read";
    ok = false;
  }
  std::string headBytes;
  uint32_t checksumAt = 0;
  ok = ok && ReadHead(&head, start, o.Head, &headBytes, error);
  head.Methods->Close(&head);
  if (ok && !BuildHeadImage(&headBytes, o.Identity, &checksumAt, error)) {
    *error = "the head " + Quote(o.Head) + " " + *error;
    ok = false;
  }
  joined += int64_t(headBytes.size()) - start;
  if (ok && joined > Max32) {
    *error = "the package would be " + std::to_string(joined) + " bytes: 2 GiB or more, which the head cannot read";
    ok = false;
  }
  return ok && WritePackage(o, headBytes, checksumAt, items, run, error);
}
