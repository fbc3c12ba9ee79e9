// Writing a package: the head cut where its sections' raw data ends, one entry per file in the
// order of their stored names' bytes, then a terminator; written beside the output and renamed
// over it at the end, so that a failed run leaves nothing.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "archive_format.h"
#include "collect.h"
#include "head_image.h"
#include "messages.h"
#include "native.h"
#include "pack.h"
#include "payload_location.h"
#include "stdio_file.h"
#include "stored_names.h"

namespace {

const int64_t Max32 = 0x7FFFFFFF;  // every size and position in a package is a signed 32-bit number
const size_t Chunk = 65536;

struct Writer {
  FILE* File = nullptr;
  std::string Shown;  // the output, for messages
  PeChecksum Sum;
  explicit Writer(int64_t checksumOffset) : Sum(checksumOffset) {}
  bool Put(const void* bytes, size_t n, std::string* error) {
    Sum.Add(bytes, n);
    if (std::fwrite(bytes, 1, n, File) == n) return true;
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

// The head up to `start`, its certificate table entry cleared: a signature of the head is not
// copied (it lies behind the sections), and an entry left pointing into the archive would make
// the package look signed and broken to every signing tool.
bool WriteHead(FileHandle* head, int32_t start, const HeadImage& image, Writer* out, const std::string& shownHead,
               std::string* error) {
  std::vector<char> buffer(Chunk);
  if (head->Methods->SetPos(head, 0)) {
    *error = "cannot read the head " + Quote(shownHead);
    return false;
  }
  for (int64_t at = 0; at < start;) {
    size_t n = size_t(std::min<int64_t>(start - at, int64_t(Chunk)));
    if (head->Methods->Read(head, buffer.data(), int32_t(n))) {
      *error = "cannot read the head " + Quote(shownHead);
      return false;
    }
    for (int64_t i = image.CertificateEntryOffset; image.CertificateEntryOffset && i < image.CertificateEntryOffset + 8; ++i)
      if (i >= at && i < at + int64_t(n)) buffer[size_t(i - at)] = 0;
    if (!out->Put(buffer.data(), n, error)) return false;
    at += int64_t(n);
  }
  return true;
}

// A head that carries a header checksum gets the package's own, for the whole joined file.
bool SetChecksum(const HeadImage& image, Writer* out, std::string* error) {
  if (image.Checksum == 0) return true;
  uint32_t sum = out->Sum.Value();
  uint8_t bytes[4] = {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), uint8_t(sum >> 24)};
  if (std::fflush(out->File) == 0 && std::fseek(out->File, long(image.ChecksumOffset), SEEK_SET) == 0 &&
      std::fwrite(bytes, 1, 4, out->File) == 4)
    return true;
  *error = "cannot write " + Quote(out->Shown) + ": " + std::strerror(errno);
  return false;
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

bool WritePackage(const PackOptions& o, FileHandle* head, int32_t start, const HeadImage& image,
                  const std::vector<Item>& items, const Item* run, std::string* error) {
  std::string temporary = o.Output + "." + std::to_string(ProcessId()) + ".part";
  fs::path temporaryPath = NativePath(temporary), outputPath = NativePath(o.Output);
  Writer out(image.ChecksumOffset);
  out.Shown = o.Output;
  out.File = CreateNewStream(temporaryPath);
  if (!out.File) {
    *error = "cannot create the package " + Quote(o.Output) + " (its temporary file " + Quote(temporary) +
             "): " + std::strerror(errno);
    return false;
  }
  bool ok = WriteHead(head, start, image, &out, o.Head, error);
  for (size_t i = 0; ok && i < items.size(); ++i) ok = WriteEntry(items[i], &items[i] == run, &out, error);
  if (ok) {
    uint8_t terminator[sizeof(EntryHeader)] = {};
    ok = out.Put(terminator, sizeof terminator, error);
  }
  ok = ok && SetChecksum(image, &out, error);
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
  if (codePage != 0 && !CodePageAvailable(codePage)) {
    *error = "code page " + std::to_string(codePage) + " is not available";
    return false;
  }
  return FormStoredName(components, codePage, stored, nullptr, error);
}

bool PackDirectory(const PackOptions& o, std::string* error) {
  error->clear();
  LoadTimeZone();
  if (o.CodePage != 0 && !CodePageAvailable(o.CodePage)) {
    *error = "code page " + std::to_string(o.CodePage) + " is not available here";
    return false;
  }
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
    return false;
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
  HeadImage image;
  std::string problem;
  if (ok && !ReadHeadImage(&head, &image, &problem)) {
    *error = "the head " + Quote(o.Head) + " is " + problem;
    ok = false;
  }
  int64_t joined = int64_t(start) + entriesTotal + int64_t(sizeof(EntryHeader));
  if (ok && joined > Max32) {
    *error = "the package would be " + std::to_string(joined) + " bytes: 2 GiB or more, which the head cannot read";
    ok = false;
  }
  ok = ok && WritePackage(o, &head, start, image, items, run, error);
  head.Methods->Close(&head);
  return ok;
}
