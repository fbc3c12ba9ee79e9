// The builder's layer over POSIX: paths are bytes, names UTF-8, code pages through iconv.
#include "native.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <locale.h>
#include <map>
#include <wctype.h>

#include "archive_format.h"
#include "entry_names.h"
#include "identity.h"

fs::path NativePath(const std::string& narrow) { return fs::path(narrow); }

NativeString NativeText(const std::string& narrow) { return narrow; }

std::string NarrowPath(const fs::path& path) { return path.native(); }

FILE* OpenStream(const fs::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// Opens with O_CREAT|O_EXCL, which fails with EEXIST even when the name is a dangling symbolic
// link, because such an open never follows a link. 0666 is reduced by the umask, and O_CLOEXEC
// keeps the descriptor out of child processes.
FILE* CreateNewStream(const fs::path& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "wb");
  // When fdopen fails, the descriptor is closed so it does not leak, and errno is put back because
  // close may change it; the caller then sees fdopen's reason.
  if (!f) {
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return f;
}

// On POSIX this is plain fwrite, and errno comes from the write beneath it.
bool WriteStream(FILE* stream, const void* bytes, size_t n) { return std::fwrite(bytes, 1, n, stream) == n; }

// lstat does not follow a final link, so a link is neither a regular file nor a folder and comes
// back as Other. Any lstat failure, a denied permission included, reads as Missing.
PathKind KindOfPath(const fs::path& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return PathKind::Missing;
  return S_ISREG(st.st_mode) ? PathKind::RegularFile : S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
}

// A failing lstat means the entry is gone (Other). For a link, stat then follows it and overwrites
// st. If stat fails, the link leads nowhere or loops, which gives BrokenLink.
SourceKind KindOfSource(const fs::path& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return SourceKind::Other;
  bool link = S_ISLNK(st.st_mode);
  if (link && stat(path.c_str(), &st) != 0) return SourceKind::BrokenLink;
  if (S_ISDIR(st.st_mode)) return link ? SourceKind::LinkToFolder : SourceKind::Folder;
  if (S_ISREG(st.st_mode)) return link ? SourceKind::LinkToFile : SourceKind::File;
  return SourceKind::Other;
}

// stat follows links, so every name of one file gives the same device and inode pair.
bool IdentifyFile(const fs::path& path, FileIdentity* identity) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  identity->Volume = uint64_t(st.st_dev);
  identity->Index = uint64_t(st.st_ino);
  return true;
}

// POSIX rename replaces an existing to in one step.
bool RenameOver(const fs::path& from, const fs::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

int ProcessId() { return int(getpid()); }

// Writable looks only at the owner's write bit (S_IWUSR); Modified is st_mtime in whole seconds.
bool ReadSourceStatus(const fs::path& path, SourceStatus* status) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  status->Size = int64_t(st.st_size);
  status->Modified = int64_t(st.st_mtime);
  status->Writable = (st.st_mode & S_IWUSR) != 0;
  status->Identity.Volume = uint64_t(st.st_dev);
  status->Identity.Index = uint64_t(st.st_ino);
  return true;
}

// tzset reads TZ again, so a changed environment takes effect.
void LoadTimeZone() { tzset(); }

// False when localtime_r cannot represent the time.
bool ToLocalTime(int64_t unixSeconds, std::tm* local) {
  time_t t = time_t(unixSeconds);
  return localtime_r(&t, local) != nullptr;
}

namespace {

// Converts with iconv; false unless every byte of in converts.
bool Convert(const std::string& from, const std::string& to, const std::string& in, std::string* result) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == iconv_t(-1)) return false;
  // Room for four output bytes per input byte (one byte to UCS-4 is the widest case here) plus
  // slack for what the flushing second call writes.
  std::string buffer(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = &buffer[0];
  size_t dstLeft = buffer.size();
  // Success needs the main call to consume every byte (srcLeft 0) and the call with null input to
  // flush any shift state.
  bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1) && srcLeft == 0 &&
            iconv(cd, nullptr, nullptr, &dst, &dstLeft) != size_t(-1);
  iconv_close(cd);
  // *result is only assigned on success; its length is what the calls wrote, buffer.size() minus
  // dstLeft.
  if (ok) result->assign(buffer.data(), buffer.size() - dstLeft);
  return ok;
}

// iconv's name for a Windows code page: 1252 gives "CP1252".
std::string CodePageName(int codePage) { return "CP" + std::to_string(codePage); }

}  // namespace

// Code page 0 and values beyond 16 bits are never available. Otherwise opening a conversion from
// UTF-8 probes iconv, and the descriptor is closed at once.
bool CodePageAvailable(int codePage) {
  if (codePage < 1 || codePage > 65535) return false;
  iconv_t cd = iconv_open(CodePageName(codePage).c_str(), "UTF-8");
  if (cd == iconv_t(-1)) return false;
  iconv_close(cd);
  return true;
}

namespace {

// What is known of one code page: iconv to UCS-4, its lead bytes, the locale whose upper-case
// mapping is Unicode's.
struct CodePageState {
  // Stays iconv_t(-1) when iconv lacks the code page; CodePageFold then answers 0.
  iconv_t ToUcs4 = iconv_t(-1);
  bool Lead[256] = {};
  // Null when the C.UTF-8 locale cannot be made; characters are then returned without
  // upper-casing.
  locale_t Unicode = locale_t(0);
};

// Each code page's state is built once and kept for the life of the process. A failed iconv_open
// is cached too, so it is not retried on every call.
CodePageState* StateOf(int codePage) {
  static std::map<int, CodePageState> states;
  auto found = states.find(codePage);
  if (found != states.end()) return &found->second;
  CodePageState& state = states[codePage];
  state.ToUcs4 = iconv_open("UCS-4LE", CodePageName(codePage).c_str());
  state.Unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  if (state.ToUcs4 != iconv_t(-1)) {
    // A lead byte alone is an incomplete character.
    for (int b = 0x80; b < 0x100; ++b) {
      char in = char(b), out[8];
      char* src = &in;
      char* dst = out;
      size_t srcLeft = 1, dstLeft = sizeof out;
      // Resets the conversion state so that one probe's leftover byte cannot affect the next.
      iconv(state.ToUcs4, nullptr, nullptr, nullptr, nullptr);
      // EINVAL means an incomplete sequence, so the byte starts a double-byte character. Success
      // or EILSEQ means it does not. Only 0x80 to 0xFF are probed, so ASCII bytes never lead.
      state.Lead[b] = iconv(state.ToUcs4, &src, &srcLeft, &dst, &dstLeft) == size_t(-1) && errno == EINVAL;
    }
  }
  return &state;
}

}  // namespace

// Code page 0 has no lead bytes; the short-circuit keeps StateOf from building state for "CP0".
bool CodePageLeadByte(int codePage, uint8_t byte) { return codePage != 0 && StateOf(codePage)->Lead[byte]; }

uint32_t CodePageFold(int codePage, const char* character, uint32_t length) {
  CodePageState* state = StateOf(codePage);
  if (state->ToUcs4 == iconv_t(-1) || length == 0 || length > 2) return 0;
  // Copies into a fixed pair so that iconv can take a non-const pointer; the second byte is
  // padding when length is 1.
  char in[2] = {character[0], length > 1 ? character[1] : '\0'};
  unsigned char out[8];
  char* src = in;
  char* dst = reinterpret_cast<char*>(out);
  size_t srcLeft = length, dstLeft = sizeof out;
  iconv(state->ToUcs4, nullptr, nullptr, nullptr, nullptr);
  // Code pages with combining marks (1258) hold a character back until the end is told.
  if (iconv(state->ToUcs4, &src, &srcLeft, &dst, &dstLeft) == size_t(-1) || srcLeft != 0 ||
      iconv(state->ToUcs4, nullptr, nullptr, &dst, &dstLeft) == size_t(-1) || dstLeft != 4)
    return 0;
  // dstLeft of exactly 4 means exactly one UCS-4LE character was written. Its four bytes are read
  // little-endian.
  uint32_t c = uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 | uint32_t(out[3]) << 24;
  // Windows compares UTF-16 units; a character outside the first plane keeps its value.
  if (c > 0xFFFF || !state->Unicode) return c;
  // towupper_l under C.UTF-8 does not depend on the user's locale: 0x61 gives 0x41. An upper case
  // beyond 0xFFFF keeps the original value.
  wint_t upper = towupper_l(wint_t(c), state->Unicode);
  return upper <= 0xFFFF ? uint32_t(upper) : c;
}

bool DecodeComponent(const NativeString& component, int codePage, std::u32string* points,
                     std::string* error) {
  points->clear();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(component.data());
  size_t n = component.size();
  // ASCII bytes pass as themselves in either mode.
  for (size_t i = 0; i < n;) {
    unsigned char b = p[i];
    if (b < 0x80) {
      points->push_back(b);
      ++i;
      continue;
    }
    if (codePage == 0) {
      points->push_back(0x80);
      return true;
    }
    // The lead byte's pattern gives the count of continuation bytes. A stray continuation byte or
    // a lead of 0xF8 or above gives 0 and is rejected below.
    size_t extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
    // Keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes. For C3 A9, c
    // starts at 0x03 and becomes 0x03<<6 | 0x29 = 0xE9.
    char32_t c = b & (0x3F >> extra);
    // i + extra < n means every continuation byte lies inside the component.
    bool ok = extra > 0 && i + extra < n;
    for (size_t k = 1; ok && k <= extra; ++k) {
      ok = (p[i + k] & 0xC0) == 0x80;
      c = c << 6 | (p[i + k] & 0x3F);
    }
    // Rejects overlong forms: C0 80 decodes to 0, below 0x80 for one extra byte.
    static const char32_t least[] = {0, 0x80, 0x800, 0x10000};  // shorter forms are not UTF-8
    if (!ok || c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      *error = "is not valid UTF-8";
      return false;
    }
    points->push_back(c);
    i += extra + 1;
  }
  return true;
}

// On any failure *out is left as it was; bytes are appended only after the round trip matches.
bool EncodeComponent(const NativeString& component, int codePage, std::string* out) {
  std::string name = CodePageName(codePage), bytes, back;
  // The way back catches many-to-one mappings: the name extracted must be the one packed.
  if (!Convert("UTF-8", name, component, &bytes) || !Convert(name, "UTF-8", bytes, &back) ||
      back != component)
    return false;
  *out += bytes;
  return true;
}

NativeString DecodeStoredText(const std::string& bytes, int codePage) {
  std::string text;
  // Whole, as pack's check of the way back converted it (code page 1258 composes a letter and
  // the mark after it into one character).
  if (codePage == 0 || Convert(CodePageName(codePage), "UTF-8", bytes, &text)) return codePage ? text : bytes;
  text.clear();
  for (size_t i = 0; i < bytes.size();) {
    // A lead byte takes the byte after it; a lead byte at the very end is converted alone.
    size_t n = CodePageLeadByte(codePage, uint8_t(bytes[i])) && i + 1 < bytes.size() ? 2 : 1;
    std::string one;
    // Each piece that does not convert becomes U+FFFD in UTF-8, so one bad character does not lose
    // the rest of the name.
    text += Convert(CodePageName(codePage), "UTF-8", bytes.substr(i, n), &one) ? one : "\xEF\xBF\xBD";
    i += n;
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Extraction into a folder

const char NativeSeparator = '/';


namespace {

// Context holds the NativeTarget that NativeFileSystem stored.
NativeTarget* TargetOf(const FileSystem* fs) { return static_cast<NativeTarget*>(fs->Context); }

// The Win32 code that the walk understands for errno; never 0.
uint32_t Win32Code(int error) {
  // Any errno not listed maps to ErrorWriteFault, so a failure can never read as success (0).
  switch (error) {
    case EEXIST: return ErrorFileExists;
    case ENOENT: case ENOTDIR: return ErrorPathNotFound;
    case EACCES: case EPERM: case EISDIR: case EROFS: return ErrorAccessDenied;
    case ENAMETOOLONG: return ErrorFilenameExcedRange;
    case ENOSPC: case EDQUOT: case EFBIG: return ErrorDiskFull;
    default: return ErrorWriteFault;
  }
}

// Keeps the system's text in LastError for messages and returns the code that the callers pass
// straight to the walk.
uint32_t Failed(NativeTarget* target, int error) {
  target->LastError = std::strerror(error);
  return Win32Code(error);
}

// The descriptor that Create stored in Handle.
int Fd(const FileHandle* file) { return int(file->Handle); }

// Loops until all n bytes are written and retries on EINTR. A write of 0 counts as EIO so the loop
// cannot spin.
uint32_t Write(FileHandle* file, const void* buffer, int32_t n) {
  const char* p = static_cast<const char*>(buffer);
  size_t left = size_t(n);
  while (left > 0) {
    ssize_t put = write(Fd(file), p, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return Failed(static_cast<NativeTarget*>(file->Context), put < 0 ? errno : EIO);
    p += put;
    left -= size_t(put);
  }
  return 0;
}

// Output files are only written.
uint32_t NoRead(FileHandle*, void*, int32_t) { return ErrorInvalidFunction; }
uint32_t NoSetPos(FileHandle*, int32_t) { return ErrorInvalidFunction; }
uint32_t NoGetPos(FileHandle*, int32_t*) { return ErrorInvalidFunction; }
uint32_t NoGetSize(FileHandle*, int32_t*) { return ErrorInvalidFunction; }

// The DOS date-time as local time, as the head gives it; a date-time with a field out of range
// leaves the time that the writing gave.
void SetTime(FileHandle* file, uint32_t dosDateTime) {
  DosTime d = UnpackDosDateTime(dosDateTime);
  if (d.Month < 1 || d.Month > 12 || d.Day < 1 || d.Hour > 23 || d.Minute > 59 || d.Second > 59) return;
  std::tm local = {};
  local.tm_year = d.Year - 1900;
  local.tm_mon = d.Month - 1;
  local.tm_mday = d.Day;
  local.tm_hour = d.Hour;
  local.tm_min = d.Minute;
  local.tm_sec = d.Second;
  // -1 lets mktime decide whether daylight saving applies on that date.
  local.tm_isdst = -1;
  time_t t = mktime(&local);
  if (t == time_t(-1)) return;
  // UTIME_OMIT leaves the access time alone; only the modification time is set.
  struct timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
  futimens(Fd(file), times);
}

uint32_t Close(FileHandle* file) {
  if (close(Fd(file)) != 0) return Failed(static_cast<NativeTarget*>(file->Context), errno);
  return 0;
}

// Read, seek and size entries refuse with ErrorInvalidFunction; only Write, SetTime and Close
// work.
const FileMethods OutputMethods = {NoRead, Write, NoSetPos, NoGetPos, NoGetSize, SetTime, Close};

uint32_t Create(const FileSystem* fs, const char* path, bool replace, FileHandle* file) {
  NativeTarget* target = TargetOf(fs);
  fs::path p;
  // A path outside the folder reads as path not found.
  if (!MapWalkPath(*target, path, &p)) return Failed(target, ENOENT);
  // With replace, O_TRUNC without O_CREAT means the file must already exist; otherwise
  // O_CREAT|O_EXCL makes it new. O_NOFOLLOW makes the open fail when the final name is a link.
  int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (replace ? O_TRUNC : O_CREAT | O_EXCL);
  int fd = open(p.c_str(), flags, 0666);
  if (fd < 0) return Failed(target, errno);
  // Only files this call created are recorded, so RemoveMade never deletes a file that was merely
  // replaced.
  if (!replace) target->MadeFiles.push_back(p);
  *file = FileHandle{&OutputMethods, uintptr_t(fd), target};
  return 0;
}

bool MakeDirectory(const FileSystem* fs, const char* path) {
  NativeTarget* target = TargetOf(fs);
  fs::path p;
  if (!MapWalkPath(*target, path, &p)) return false;
  // An existing folder fails with EEXIST, recorded in LastError; only folders made here are
  // remembered.
  if (mkdir(p.c_str(), 0777) != 0) {
    Failed(target, errno);
    return false;
  }
  target->MadeDirectories.push_back(p);
  return true;
}

uint32_t GetAttributes(const FileSystem* fs, const char* path) {
  fs::path p;
  struct stat st;
  if (!MapWalkPath(*TargetOf(fs), path, &p) || lstat(p.c_str(), &st) != 0) return InvalidAttributes;
  // A link is reported as a reparse point, never as what it leads to, since lstat does not follow
  // it.
  if (S_ISLNK(st.st_mode)) return AttributeArchive | AttributeReparsePoint;
  if (S_ISDIR(st.st_mode)) return AttributeDirectory;
  // Read-only when no one has write permission (no bit of 0222).
  return AttributeArchive | ((st.st_mode & 0222) ? 0 : AttributeReadOnly);
}

void SetAttributes(const FileSystem* fs, const char* path, uint32_t attributes) {
  fs::path p;
  struct stat st;
  // Only the read-only attribute acts, and only on a regular file; every other attribute is
  // ignored.
  if (!(attributes & AttributeReadOnly) || !MapWalkPath(*TargetOf(fs), path, &p) || lstat(p.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return;
  // Clears every write bit and keeps the rest: 0644 & 07555 gives 0444.
  chmod(p.c_str(), st.st_mode & 07555);
}

bool IsLeadByte(const FileSystem* fs, uint8_t byte) { return CodePageLeadByte(TargetOf(fs)->CodePage, byte); }

uint32_t FoldCharacter(const FileSystem* fs, const char* character, uint32_t length) {
  return CodePageFold(TargetOf(fs)->CodePage, character, length);
}

}  // namespace

FileSystem NativeFileSystem(NativeTarget* target) {
  FileSystem fs = {};
  fs.Context = target;
  fs.Create = Create;
  fs.MakeDirectory = MakeDirectory;
  fs.GetAttributes = GetAttributes;
  fs.SetAttributes = SetAttributes;
  fs.IsLeadByte = IsLeadByte;
  // FoldCharacter stays null for code page 0, since fs was zero-initialised.
  if (target->CodePage != 0) fs.FoldCharacter = FoldCharacter;
  return fs;
}

void RemoveMade(NativeTarget* target) {
  // Newest first, so files go before the folders they sit in and inner folders before outer ones.
  // Failures are ignored.
  for (auto it = target->MadeFiles.rbegin(); it != target->MadeFiles.rend(); ++it) unlink(it->c_str());
  for (auto it = target->MadeDirectories.rbegin(); it != target->MadeDirectories.rend(); ++it)
    rmdir(it->c_str());
  // Clearing the lists makes a second call do nothing.
  target->MadeFiles.clear();
  target->MadeDirectories.clear();
}

bool OptionTextToUtf16(const std::string& narrow, std::u16string* text) {
  // On POSIX option text is taken as UTF-8.
  return Utf8ToUtf16(narrow, text);
}

std::string Utf16ToNarrow(const std::u16string& text) { return Utf16ToUtf8(text); }
