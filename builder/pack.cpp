// Making and checking packages: the head cut where its sections' raw data ends, one entry per
// file in the order of their stored names' bytes, then a terminator.
#include "pack.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <unistd.h>
#endif

#include "archive_format.h"
#include "payload_location.h"
#include "platform.h"

namespace fs = std::filesystem;
using NativeString = fs::path::string_type;

namespace {

const int64_t Max32 = 0x7FFFFFFF;  // every size and position in a package is a signed 32-bit number
const size_t Chunk = 65536;

// ---------------------------------------------------------------------------------------------
// Narrow strings, paths and files

#ifdef _WIN32
std::wstring Widen(const std::string& s, UINT codePage = CP_ACP) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(codePage, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(codePage, 0, s.data(), int(s.size()), &w[0], n);
  return w;
}

std::string Narrow(const std::wstring& w, UINT codePage = CP_ACP) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(codePage, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, w.data(), int(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}
#endif

// The narrow strings of the interface are ANSI on Windows; std::filesystem there would take them
// as UTF-8, so they are widened here with the ANSI code page.
fs::path NativePath(const std::string& s) {
#ifdef _WIN32
  return fs::path(Widen(s));
#else
  return fs::path(s);
#endif
}

// For messages only: a path as the user would type it.
std::string Display(const fs::path& p) {
#ifdef _WIN32
  return Narrow(p.native());
#else
  return p.native();
#endif
}

FILE* OpenFile(const fs::path& p, const char* mode) {
#ifdef _WIN32
  return _wfopen(p.c_str(), Widen(mode).c_str());
#else
  return std::fopen(p.c_str(), mode);
#endif
}

// For messages: in double quotes, control bytes as \xNN, so that a message stays one line.
std::string Quote(const std::string& s) {
  std::string q = "\"";
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      q += hex;
    } else {
      q += char(c);
    }
  }
  return q + "\"";
}

std::string SystemError(int code) { return std::strerror(code); }

// ---------------------------------------------------------------------------------------------
// The head: a stdio table for FindPayloadStart

// Codes for failures that stdio reports without a Win32 code; only "non-zero" matters here.
const uint32_t ErrorInvalidFunction = 1;
const uint32_t ErrorSeek = 25;
const uint32_t ErrorNegativeSeek = 131;

FILE* F(FileRef file) { return reinterpret_cast<FILE*>(file); }

uint32_t StdRead(FileRef file, void* buffer, int32_t n) {
  if (n < 0) return ErrorHandleEof;
  return std::fread(buffer, 1, size_t(n), F(file)) == size_t(n) ? 0 : ErrorHandleEof;
}

uint32_t StdSetPos(FileRef file, int32_t position) {
  if (position < 0) return ErrorNegativeSeek;
  return std::fseek(F(file), long(position), SEEK_SET) == 0 ? 0 : ErrorSeek;
}

uint32_t StdGetPos(FileRef file, int32_t* position) {
  long at = std::ftell(F(file));
  if (at < 0 || at > Max32) return ErrorSeek;
  *position = int32_t(at);
  return 0;
}

uint32_t StdGetSize(FileRef file, int32_t* size) {
  long at = std::ftell(F(file));
  if (at < 0 || std::fseek(F(file), 0, SEEK_END) != 0) return ErrorSeek;
  long end = std::ftell(F(file));
  if (std::fseek(F(file), at, SEEK_SET) != 0 || end < 0 || end > Max32) return ErrorSeek;
  *size = int32_t(end);
  return 0;
}

// FindPayloadStart only reads; the rest of the table refuses.
uint32_t NoCreate(const char*, bool, FileRef*) { return ErrorInvalidFunction; }
uint32_t NoWrite(FileRef, const void*, int32_t) { return ErrorInvalidFunction; }
uint32_t NoClose(FileRef) { return ErrorInvalidFunction; }
void NoSetTime(FileRef, uint32_t) {}
void NoSetAttributes(const char*, uint32_t) {}
uint32_t NoGetAttributes(const char*) { return InvalidAttributes; }
bool NoMakeDirectory(const char*) { return false; }
uint32_t NoMakePrivateDirectory(const char*) { return ErrorInvalidFunction; }
bool NoRemove(const char*) { return false; }
bool NoFindFirst(const char*, SearchRef*, FoundEntry*) { return false; }
bool NoFindNext(SearchRef, FoundEntry*) { return false; }
void NoEndFind(SearchRef) {}
bool NoLeadByte(uint8_t) { return false; }
void NoDisplay() {}

const PlatformOps StdioOps = {StdRead,         StdSetPos,       StdGetPos,      StdGetSize,
                              NoCreate,        NoWrite,         NoClose,        NoSetTime,
                              NoSetAttributes, NoGetAttributes, NoMakeDirectory, NoMakePrivateDirectory,
                              NoRemove,        NoRemove,        NoFindFirst,    NoFindNext,
                              NoEndFind,       NoLeadByte,      NoDisplay,      NoDisplay};

// The offset where the raw data of the PE sections of `f` ends, or false with *error.
bool LocatePayload(FILE* f, const std::string& what, int32_t* start, std::string* error) {
  std::rewind(f);
  const PlatformOps* saved = Platform;
  Platform = &StdioOps;
  uint32_t rc = FindPayloadStart(reinterpret_cast<FileRef>(f), start);
  Platform = saved;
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

bool FileSize(const fs::path& p, int64_t* size) {
  std::error_code ec;
  uintmax_t n = fs::file_size(p, ec);
  if (ec) return false;
  *size = int64_t(n);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Stored names

// Code points of one path component, or false when it is not in the expected encoding.
bool Decode(const NativeString& s, int codePage, std::u32string* out, std::string* error) {
  out->clear();
#ifdef _WIN32
  (void)codePage;  // non-ASCII UTF-16 is refused by the caller when no code page is given
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = char32_t(uint16_t(s[i]));
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && uint16_t(s[i + 1]) >= 0xDC00 &&
        uint16_t(s[i + 1]) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint16_t(s[++i]) - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      *error = "is not valid UTF-16";
      return false;
    }
    out->push_back(c);
  }
#else
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  for (size_t i = 0; i < n;) {
    unsigned char b = p[i];
    if (b < 0x80) {
      out->push_back(b);
      ++i;
      continue;
    }
    if (codePage == 0) {  // refused as non-ASCII by the caller
      out->push_back(0x80);
      return true;
    }
    size_t extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
    char32_t c = b & (0x3F >> extra);
    bool ok = extra > 0 && i + extra < n;
    for (size_t k = 1; ok && k <= extra; ++k) {
      ok = (p[i + k] & 0xC0) == 0x80;
      c = c << 6 | (p[i + k] & 0x3F);
    }
    static const char32_t least[] = {0, 0x80, 0x800, 0x10000};  // shorter forms are not UTF-8
    if (!ok || c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      *error = "is not valid UTF-8";
      return false;
    }
    out->push_back(c);
    i += extra + 1;
  }
#endif
  return true;
}

bool IsReservedDevice(const std::u32string& component) {
  std::string base;
  for (char32_t c : component) {
    if (c == U'.') break;
    if (c >= 0x80) return false;
    base += char(c >= U'a' && c <= U'z' ? c - 32 : c);
  }
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

// Why Windows could not create a file under this component as given, or "".
std::string ComponentProblem(const std::u32string& c, int codePage) {
  if (c == U"." || c == U"..") return "has a \".\" or \"..\" component";
  for (char32_t ch : c) {
    if (ch >= 0x80 && codePage == 0)
      return "has characters outside plain ASCII (give --codepage N to store them)";
    if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) return "has a control character";
    if (std::u32string(U"\\/:*?\"<>|").find(ch) != std::u32string::npos)
      return std::string("has the character ") + char(ch) + ", which Windows file names cannot hold";
  }
  if (c.empty()) return "has an empty component";
  if (c.back() == U'.' || c.back() == U' ')
    return "has a component ending in a dot or blank, which Windows drops";
  if (IsReservedDevice(c)) return "uses a reserved device name (CON, NUL, COM1, ...)";
  return std::string();
}

// The component in code page `codePage`, or false when a character has no exact equivalent.
bool Encode(const NativeString& s, int codePage, std::string* out) {
#ifdef _WIN32
  if (s.empty()) return true;
  int n = WideCharToMultiByte(UINT(codePage), 0, s.data(), int(s.size()), nullptr, 0, nullptr,
                              nullptr);
  if (n <= 0) return false;
  std::string bytes(size_t(n), '\0');
  WideCharToMultiByte(UINT(codePage), 0, s.data(), int(s.size()), &bytes[0], n, nullptr, nullptr);
  // Best-fit mappings and the default character both fail the way back.
  int m = MultiByteToWideChar(UINT(codePage), MB_ERR_INVALID_CHARS, bytes.data(), n, nullptr, 0);
  if (m != int(s.size())) return false;
  std::wstring back(size_t(m), L'\0');
  MultiByteToWideChar(UINT(codePage), MB_ERR_INVALID_CHARS, bytes.data(), n, &back[0], m);
  if (back != s) return false;
  *out += bytes;
  return true;
#else
  auto convert = [](const std::string& from, const std::string& to, const std::string& in,
                    std::string* result) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == iconv_t(-1)) return false;
    std::string buffer(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = &buffer[0];
    size_t dstLeft = buffer.size();
    bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1) && srcLeft == 0 &&
              iconv(cd, nullptr, nullptr, &dst, &dstLeft) != size_t(-1);
    iconv_close(cd);
    if (ok) result->assign(buffer.data(), buffer.size() - dstLeft);
    return ok;
  };
  std::string name = "CP" + std::to_string(codePage), bytes, back;
  // The way back catches many-to-one mappings: the name extracted must be the one packed.
  if (!convert("UTF-8", name, s, &bytes) || !convert(name, "UTF-8", bytes, &back) || back != s)
    return false;
  *out += bytes;
  return true;
#endif
}

bool CodePageAvailable(int codePage) {
  if (codePage < 1 || codePage > 65535) return false;
#ifdef _WIN32
  return IsValidCodePage(UINT(codePage)) != FALSE;
#else
  iconv_t cd = iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-8");
  if (cd == iconv_t(-1)) return false;
  iconv_close(cd);
  return true;
#endif
}

// Windows compares names without regard to case; ASCII and Latin-1 letters are folded here.
char32_t Fold(char32_t c) {
  if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return 0x178;
  return c;
}

// The stored name, and the case-folded key under which Windows would find each component.
bool FormName(const std::vector<NativeString>& components, int codePage, std::string* stored,
              std::vector<std::u32string>* folded, std::string* error) {
  stored->clear();
  if (folded) folded->clear();
  if (components.empty()) {
    *error = "is empty";
    return false;
  }
  std::u32string points;
  for (size_t i = 0; i < components.size(); ++i) {
    if (!Decode(components[i], codePage, &points, error)) return false;
    std::string problem = ComponentProblem(points, codePage);
    if (!problem.empty()) {
      *error = problem;
      return false;
    }
    if (i) *stored += '\\';
    if (codePage == 0) {
      for (char32_t c : points) *stored += char(c);
    } else if (!Encode(components[i], codePage, stored)) {
      *error = "has characters that code page " + std::to_string(codePage) + " cannot store";
      return false;
    }
    if (folded) {
      for (char32_t& c : points) c = Fold(c);
      folded->push_back(points);
    }
  }
  if (stored->size() > size_t(MaxPathChars)) {
    *error = "is " + std::to_string(stored->size()) + " characters long; at most " +
             std::to_string(MaxPathChars) + " can be stored";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Packing

struct Item {
  fs::path Path;                       // the file to read
  std::vector<NativeString> Components;  // its path below the packed folder
  std::string Shown;                   // that path, for messages
  std::string Stored;                  // the stored name
  std::vector<std::u32string> Folded;  // its components as Windows compares them
  int64_t Size = 0;
  uint32_t DosDateTime = 0;
  uint32_t Attributes = 0;
};

// Local time as a packed DOS date-time; times outside 1980..2107 are pinned to its ends and odd
// seconds rounded down, as the format holds two-second steps.
uint32_t DosFromUnix(int64_t seconds) {
  const DosTime earliest = {1980, 1, 1, 0, 0, 0}, latest = {2107, 12, 31, 23, 59, 58};
  // Conversions fail only far outside the range (the C runtime of Windows refuses times that are
  // before 1970 in local time): pinned to the nearer end.
  const DosTime& nearer = seconds < int64_t(0x100000000) ? earliest : latest;
  struct tm local;
#ifdef _WIN32
  __time64_t t = seconds;
  struct tm* p = _localtime64(&t);
  if (!p) return PackDosDateTime(nearer);
  local = *p;
#else
  time_t t = time_t(seconds);
  if (!localtime_r(&t, &local)) return PackDosDateTime(nearer);
#endif
  int year = local.tm_year + 1900;
  if (year < 1980) return PackDosDateTime(earliest);
  if (year > 2107) return PackDosDateTime(latest);
  DosTime d = {year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
               std::min(local.tm_sec, 59)};
  return PackDosDateTime(d);
}

bool ReadMetadata(Item* item, int64_t sourceDateEpoch, std::string* error) {
#ifdef _WIN32
  struct _stat64 st;
  if (_wstat64(item->Path.c_str(), &st) != 0) {
#else
  struct stat st;
  if (stat(item->Path.c_str(), &st) != 0) {
#endif
    *error = "cannot read " + Quote(Display(item->Path)) + ": " + SystemError(errno);
    return false;
  }
  item->Size = int64_t(st.st_size);
  item->DosDateTime = DosFromUnix(sourceDateEpoch >= 0 ? sourceDateEpoch : int64_t(st.st_mtime));
#ifdef _WIN32
  bool writable = (st.st_mode & _S_IWRITE) != 0;
#else
  bool writable = (st.st_mode & S_IWUSR) != 0;  // the owner's bit, whoever runs the builder
#endif
  item->Attributes = 0x20 | (writable ? 0 : 0x01);
  return true;
}

std::string JoinShown(const std::vector<NativeString>& components) {
  fs::path p;
  for (const NativeString& c : components) p /= c;
  return Display(p);
}

// Every file below `root`, with its stored name; empty folders leave no trace.
bool Collect(const fs::path& root, const PackOptions& o, std::vector<Item>* items,
             std::string* error) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    Item item;
    item.Path = entry.path();
    for (const fs::path& part : entry.path().lexically_relative(root))
      item.Components.push_back(part.native());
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
    if (!FormName(item.Components, o.CodePage, &item.Stored, &item.Folded, &why)) {
      *error = "cannot store " + Quote(item.Shown) + ": its name " + why;
      return false;
    }
    if (!ReadMetadata(&item, o.SourceDateEpoch, error)) return false;
    items->push_back(item);
  }
  if (ec) {
    *error = "cannot read the folder " + Quote(o.Dir) + " (" + ec.message() + ")";
    return false;
  }
  return true;
}

// Windows would write two names that differ only in case into one file, or fail to make a
// folder where a file of the same name was written.
bool CheckCollisions(const std::vector<Item>& items, std::string* error) {
  std::map<std::u32string, const Item*> files, folders;
  for (const Item& item : items) {
    std::u32string key;
    for (size_t i = 0; i < item.Folded.size(); ++i) {
      if (i) key += U'\\';
      key += item.Folded[i];
      bool last = i + 1 == item.Folded.size();
      auto file = files.find(key);
      auto folder = folders.find(key);
      const Item* previous = file != files.end() ? file->second
                             : (last && folder != folders.end()) ? folder->second
                                                                 : nullptr;
      if (previous) {
        *error = Quote(previous->Shown) + " and " + Quote(item.Shown) +
                 " clash on Windows, where names differ only in case";
        return false;
      }
      (last ? files : folders).emplace(key, &item);
    }
  }
  return true;
}

bool MatchesRun(const Item& item, const std::string& runName) {
  std::vector<NativeString> parts;
  std::string part;
  for (size_t i = 0; i <= runName.size(); ++i) {
    if (i == runName.size() || runName[i] == '\\' || runName[i] == '/') {
#ifdef _WIN32
      parts.push_back(Widen(part));
#else
      parts.push_back(part);
#endif
      part.clear();
    } else {
      part += runName[i];
    }
  }
  return parts == item.Components;
}

struct Writer {
  FILE* File = nullptr;
  std::string Shown;  // the output, for messages
  bool Put(const void* bytes, size_t n, std::string* error) {
    if (std::fwrite(bytes, 1, n, File) == n) return true;
    *error = "cannot write " + Quote(Shown) + ": " + SystemError(errno);
    return false;
  }
};

bool WriteHead(FILE* head, int32_t start, Writer* out, const std::string& shownHead,
               std::string* error) {
  std::rewind(head);
  std::vector<char> buffer(Chunk);
  for (int64_t left = start; left > 0;) {
    size_t n = size_t(std::min<int64_t>(left, int64_t(Chunk)));
    if (std::fread(buffer.data(), 1, n, head) != n) {
      *error = "cannot read the head " + Quote(shownHead);
      return false;
    }
    if (!out->Put(buffer.data(), n, error)) return false;
    left -= int64_t(n);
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
  if (!out->Put(&header, sizeof header, error) ||
      !out->Put(item.Stored.data(), item.Stored.size(), error))
    return false;

  FILE* in = OpenFile(item.Path, "rb");
  if (!in) {
    *error = "cannot open " + Quote(item.Shown) + ": " + SystemError(errno);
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

bool ReplaceFile(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

int ProcessId() {
#ifdef _WIN32
  return int(GetCurrentProcessId());
#else
  return int(getpid());
#endif
}

bool WritePackage(const PackOptions& o, FILE* head, int32_t start, const std::vector<Item>& items,
                  const Item* run, std::string* error) {
  // Written beside the output and renamed over it at the end: a failed run leaves nothing.
  std::string temporary = o.Output + "." + std::to_string(ProcessId()) + ".part";
  fs::path temporaryPath = NativePath(temporary), outputPath = NativePath(o.Output);
  Writer out;
  out.Shown = o.Output;
  out.File = OpenFile(temporaryPath, "wb");
  if (!out.File) {
    *error = "cannot create " + Quote(temporary) + ": " + SystemError(errno);
    return false;
  }
  bool ok = WriteHead(head, start, &out, o.Head, error);
  for (size_t i = 0; ok && i < items.size(); ++i) ok = WriteEntry(items[i], &items[i] == run, &out, error);
  if (ok) {
    uint8_t terminator[sizeof(EntryHeader)] = {};
    ok = out.Put(terminator, sizeof terminator, error);
  }
  if (std::fclose(out.File) != 0 && ok) {
    *error = "cannot write " + Quote(o.Output) + ": " + SystemError(errno);
    ok = false;
  }
  if (ok && !ReplaceFile(temporaryPath, outputPath)) {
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
  return FormName(components, codePage, stored, nullptr, error);
}

bool PackDirectory(const PackOptions& o, std::string* error) {
  error->clear();
#ifdef _WIN32
  _tzset();
#else
  tzset();
#endif
  if (o.CodePage != 0 && !CodePageAvailable(o.CodePage)) {
    *error = "code page " + std::to_string(o.CodePage) + " is not available here";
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
  if (!Collect(root, o, &items, error)) return false;
  if (items.empty()) {
    *error = "the folder " + Quote(o.Dir) + " holds no files";
    return false;
  }
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.Stored < b.Stored; });
  for (size_t i = 1; i < items.size(); ++i) {
    if (items[i].Stored == items[i - 1].Stored) {
      *error = Quote(items[i - 1].Shown) + " and " + Quote(items[i].Shown) +
               " would be stored under one name";
      return false;
    }
  }
  if (!CheckCollisions(items, error)) return false;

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

  FILE* head = OpenFile(NativePath(o.Head), "rb");
  if (!head) {
    *error = "cannot open the head " + Quote(o.Head) + ": " + SystemError(errno);
    return false;
  }
  int32_t start = 0;
  int64_t headSize = 0;
  bool ok = LocatePayload(head, "the head " + Quote(o.Head), &start, error);
  if (ok && (!FileSize(NativePath(o.Head), &headSize) || headSize < start)) {
    *error = "the head " + Quote(o.Head) + " ends before its sections' raw data (payload start " +
             std::to_string(start) + ")";
    ok = false;
  }
  int64_t joined = int64_t(start) + entriesTotal + int64_t(sizeof(EntryHeader));
  if (ok && joined > Max32) {
    *error = "the package would be " + std::to_string(joined) +
             " bytes: 2 GiB or more, which the head cannot read";
    ok = false;
  }
  ok = ok && WritePackage(o, head, start, items, run, error);
  std::fclose(head);
  return ok;
}

bool ListPackage(const std::string& file, std::vector<ListedEntry>* entries, std::string* error) {
  entries->clear();
  error->clear();
  auto problem = [error](const std::string& what) {
    if (error->empty()) *error = what;
  };
  fs::path path = NativePath(file);
  int64_t size = 0;
  FILE* f = OpenFile(path, "rb");
  if (!f || !FileSize(path, &size)) {
    *error = "cannot open " + Quote(file) + ": " + SystemError(errno);
    if (f) std::fclose(f);
    return false;
  }
  if (size > Max32) {
    *error = Quote(file) + " is 2 GiB or larger; the head cannot read it";
    std::fclose(f);
    return false;
  }
  int32_t start = 0;
  if (!LocatePayload(f, Quote(file), &start, error)) {
    std::fclose(f);
    return false;
  }
  bool terminated = false, flagged = false;
  int64_t dataTotal = 0, at = start;
  if (at > size) {
    *error = Quote(file) + " ends before its sections' raw data: no archive";
    std::fclose(f);
    return false;
  }
  std::fseek(f, long(at), SEEK_SET);
  std::vector<char> buffer(Chunk);
  // Content problems are noted and the walk goes on, so that every entry is listed; problems
  // of layout end it.
  for (int index = 1;; ++index) {
    std::string which = "entry " + std::to_string(index);
    EntryHeader h;
    if (size - at < int64_t(sizeof h) || std::fread(&h, 1, sizeof h, f) != sizeof h) {
      problem("the archive has no complete terminator after " + std::to_string(index - 1) +
              " entries");
      break;
    }
    at += int64_t(sizeof h);
    if (IsTerminator(h)) {
      terminated = true;
      break;
    }
    if (h.NameLength < 0 || h.DataSize < 0) {
      problem(which + " has a negative name length or data size");
      break;
    }
    if (h.NameLength > MaxPathChars) {
      problem(which + " has a name of " + std::to_string(h.NameLength) + " bytes, more than " +
              std::to_string(MaxPathChars));
      break;
    }
    ListedEntry e;
    e.RunFlag = h.RunFlag;
    e.DataSize = h.DataSize;
    e.DosDateTime = h.DosDateTime;
    e.Attributes = h.Attributes;
    e.ChecksumOk = false;
    e.Name.assign(size_t(h.NameLength), '\0');
    if (size - at < int64_t(h.NameLength) + h.DataSize + 4 ||
        std::fread(&e.Name[0], 1, e.Name.size(), f) != e.Name.size()) {
      problem(which + " is cut short by the end of the file");
      break;
    }
    which += " (" + e.Name + ")";
    uint32_t sum = ByteSum(e.Name.data(), e.Name.size());
    bool readOk = true;
    for (int64_t left = h.DataSize; readOk && left > 0;) {
      size_t n = size_t(std::min<int64_t>(left, int64_t(Chunk)));
      readOk = std::fread(buffer.data(), 1, n, f) == n;
      sum += ByteSum(buffer.data(), n);
      left -= int64_t(n);
    }
    uint8_t stored[4];
    if (!readOk || std::fread(stored, 1, 4, f) != 4) {
      problem("cannot read " + which);
      break;
    }
    at += int64_t(h.NameLength) + h.DataSize + 4;
    uint32_t storedSum = uint32_t(stored[0]) | uint32_t(stored[1]) << 8 |
                         uint32_t(stored[2]) << 16 | uint32_t(stored[3]) << 24;
    e.ChecksumOk = storedSum == sum;
    entries->push_back(e);
    dataTotal += h.DataSize;
    if (h.RunFlag) flagged = true;
    char sums[64];
    std::snprintf(sums, sizeof sums, "stored %08X, computed %08X", unsigned(storedSum), unsigned(sum));
    if (!e.ChecksumOk) problem(which + ": checksum mismatch (" + sums + ")");
    if (e.Name.empty()) problem(which + " has an empty name");
    else if (e.Name.back() == '\\') problem(which + " names a folder, not a file");
  }
  std::fclose(f);
  if (terminated && !flagged) problem("no entry is flagged to run");
  if (terminated && dataTotal == 0) problem("the entries hold no data, which the head refuses");
  return error->empty();
}
