// The builder's layer over Win32: native strings are UTF-16, narrow ones in the ANSI code page,
// code pages through WideCharToMultiByte; extraction goes through the wide file calls with the
// names converted from the package's code page, which is what the head's ANSI calls do on a
// system whose ANSI code page that is.
#include "native.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "entry_names.h"

namespace {

// Converts in two passes, first asking for the length and then filling a buffer of that size.
// Empty input returns at once, because a zero length makes MultiByteToWideChar fail. A conversion
// that fails gives an empty string.
std::wstring Widen(const std::string& s, UINT codePage = CP_ACP) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(codePage, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(codePage, 0, s.data(), int(s.size()), &w[0], n);
  return w;
}

// The reverse of Widen, in the same two passes; it also returns an empty string on empty input or
// on failure.
std::string Narrow(const std::wstring& w, UINT codePage = CP_ACP) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(codePage, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, w.data(), int(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

}  // namespace

// std::filesystem on Windows would take narrow strings as UTF-8; they are ANSI here.
fs::path NativePath(const std::string& narrow) { return fs::path(Widen(narrow)); }

NativeString NativeText(const std::string& narrow) { return Widen(narrow); }

std::string NarrowPath(const fs::path& path) { return Narrow(path.native()); }

// _wfopen takes its mode as a wide string too, so "rb" is widened alongside the path.
FILE* OpenStream(const fs::path& path, const char* mode) { return _wfopen(path.c_str(), Widen(mode).c_str()); }

// _O_EXCL makes the open fail when the file already exists, so an existing file is never
// truncated. When _fdopen fails, the descriptor is closed here so that it does not leak.
FILE* CreateNewStream(const fs::path& path) {
  int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  FILE* f = _fdopen(fd, "wb");
  if (!f) _close(fd);
  return f;
}

// The flush comes first so that bytes still buffered by stdio reach the file before those written
// straight to the handle. Without it the two would land out of order.
bool WriteStream(FILE* stream, const void* bytes, size_t n) {
  if (std::fflush(stream) != 0) return false;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  const char* p = static_cast<const char*>(bytes);
  while (n > 0) {
    // WriteFile takes a DWORD count, so the write goes in pieces of at most 2^30 bytes. For
    // example, 3 GiB goes as three pieces of 1 GiB.
    DWORD piece = n > (DWORD(1) << 30) ? DWORD(1) << 30 : DWORD(n), put = 0;
    // Cleared so that a write which reports success yet takes nothing leaves code 0, which maps to
    // ENOSPC below.
    SetLastError(0);
    if (!WriteFile(h, p, piece, &put, nullptr) || put == 0) {
      DWORD code = GetLastError();
      // A disk file that takes nothing without a reason has no room left: Wine's second write.
      errno = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == 0 ? ENOSPC
              : code == ERROR_ACCESS_DENIED                                        ? EACCES
                                                                                   : EIO;
      return false;
    }
    // Advances by what was actually taken, since a write may accept less than the piece.
    p += put;
    n -= put;
  }
  return true;
}

namespace {

// Opens what the path names for its attributes only; a link at its end is opened itself unless
// follow is set. INVALID_HANDLE_VALUE on failure.
HANDLE OpenForQuery(const fs::path& path, bool follow) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened. The wide share mode keeps the
  // query from failing on files that others have open.
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

}  // namespace

// Does not follow links, so a link or any other reparse point is Other rather than its target.
// Only the three not-found codes mean Missing; any other failure, such as denied access, gives
// Other. So do handles that are not disk files.
PathKind KindOfPath(const fs::path& path) {
  HANDLE h = OpenForQuery(path, false);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME
               ? PathKind::Missing
               : PathKind::Other;
  }
  BY_HANDLE_FILE_INFORMATION info;
  PathKind kind = PathKind::Other;
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info)) {
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) kind = PathKind::Other;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) kind = PathKind::Folder;
    else kind = PathKind::RegularFile;
  }
  CloseHandle(h);
  return kind;
}

SourceKind KindOfSource(const fs::path& path) {
  // The entry itself, as its folder lists it: its attributes and, for a reparse point, its tag.
  WIN32_FIND_DATAW found;
  // Lists the entry without opening it. When the reparse attribute is set, dwReserved0 holds the
  // tag.
  HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return SourceKind::Other;
  FindClose(search);
  DWORD attributes = found.dwFileAttributes;
  // Links are the reparse points that stand for another name (symbolic links, junctions); other
  // tags (cloud placeholders, deduplicated files) are the files and folders themselves. Wine
  // gives a Unix link to a folder the attribute with no tag, which Windows never does.
  bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
              (found.dwReserved0 == 0 || IsReparseTagNameSurrogate(found.dwReserved0));
  if (!link) return attributes & FILE_ATTRIBUTE_DIRECTORY ? SourceKind::Folder : SourceKind::File;
  // Opening with follow set resolves the link. If that fails, the target is missing or
  // unreachable, and the entry counts as a broken link.
  HANDLE h = OpenForQuery(path, true);
  if (h == INVALID_HANDLE_VALUE) return SourceKind::BrokenLink;
  BY_HANDLE_FILE_INFORMATION info;
  SourceKind kind = SourceKind::Other;
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info))
    kind = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? SourceKind::LinkToFolder : SourceKind::LinkToFile;
  CloseHandle(h);
  return kind;
}

// Follows links, so a link and its target give the same identity. The index joins its two halves:
// high 1 and low 5 give 0x100000005.
bool IdentifyFile(const fs::path& path, FileIdentity* identity) {
  HANDLE h = OpenForQuery(path, true);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != FALSE;
  CloseHandle(h);
  if (!ok) return false;
  identity->Volume = info.dwVolumeSerialNumber;
  identity->Index = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

bool RenameOver(const fs::path& from, const fs::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

int ProcessId() { return int(GetCurrentProcessId()); }

// _wstat64 follows links. Writable comes from _S_IWRITE, which is clear for read-only files. When
// stat succeeds but the identity does not, errno is set to EACCES so that callers using errno
// still get a message.
bool ReadSourceStatus(const fs::path& path, SourceStatus* status) {
  struct _stat64 st;
  if (_wstat64(path.c_str(), &st) != 0) return false;
  status->Size = int64_t(st.st_size);
  status->Modified = int64_t(st.st_mtime);
  status->Writable = (st.st_mode & _S_IWRITE) != 0;
  if (!IdentifyFile(path, &status->Identity)) {
    errno = EACCES;
    return false;
  }
  return true;
}

// Loads TZ into the runtime; it is meant to run before ToLocalTime, so that local times use it.
void LoadTimeZone() { _tzset(); }

// The result is copied out of the runtime's buffer, which the next call overwrites. A time that
// _localtime64 cannot convert gives false.
bool ToLocalTime(int64_t unixSeconds, std::tm* local) {
  __time64_t t = unixSeconds;
  std::tm* p = _localtime64(&t);
  if (!p) return false;
  *local = *p;
  return true;
}

// The range is checked before the cast, because a negative number would wrap into a large UINT.
bool CodePageAvailable(int codePage) {
  return codePage >= 1 && codePage <= 65535 && IsValidCodePage(UINT(codePage)) != FALSE;
}

// 0 means "no code page" here, so no byte leads. The check comes first because IsDBCSLeadByteEx
// would read 0 as the ANSI code page.
bool CodePageLeadByte(int codePage, uint8_t byte) {
  return codePage != 0 && IsDBCSLeadByteEx(UINT(codePage), byte) != FALSE;
}

// The character must decode to exactly one UTF-16 unit. Invalid bytes, or a character needing a
// surrogate pair, give 0. Uppercasing uses the invariant locale, so the key does not depend on the
// user's locale.
uint32_t CodePageFold(int codePage, const char* character, uint32_t length) {
  WCHAR wide, upper;
  if (MultiByteToWideChar(UINT(codePage), MB_ERR_INVALID_CHARS, character, int(length), &wide, 1) != 1 ||
      LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &wide, 1, &upper, 1) != 1)
    return 0;
  return upper;
}

// Each UTF-16 unit becomes one code point, and a surrogate pair becomes one point. For example,
// D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate fails with the
// message.
bool DecodeComponent(const NativeString& component, int codePage, std::u32string* points,
                     std::string* error) {
  points->clear();
  for (size_t i = 0; i < component.size(); ++i) {
    char32_t c = char32_t(uint16_t(component[i]));
    // With no code page, the first non-ASCII unit appends a single 0x80 and stops, so the rest of
    // the component is not examined.
    if (c >= 0x80 && codePage == 0) {
      points->push_back(0x80);
      return true;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < component.size() && uint16_t(component[i + 1]) >= 0xDC00 &&
        uint16_t(component[i + 1]) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint16_t(component[++i]) - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      *error = "is not valid UTF-16";
      return false;
    }
    points->push_back(c);
  }
  return true;
}

// Appends to *out instead of replacing it, and an empty component appends nothing.
bool EncodeComponent(const NativeString& component, int codePage, std::string* out) {
  if (component.empty()) return true;
  int n = WideCharToMultiByte(UINT(codePage), 0, component.data(), int(component.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return false;
  std::string bytes(size_t(n), '\0');
  WideCharToMultiByte(UINT(codePage), 0, component.data(), int(component.size()), &bytes[0], n, nullptr,
                      nullptr);
  // Best-fit mappings and the default character both fail the way back.
  int m = MultiByteToWideChar(UINT(codePage), MB_ERR_INVALID_CHARS, bytes.data(), n, nullptr, 0);
  // The round trip must give back the same count of units and then the same units. Otherwise the
  // name extracted would differ from the one given.
  if (m != int(component.size())) return false;
  std::wstring back(size_t(m), L'\0');
  MultiByteToWideChar(UINT(codePage), MB_ERR_INVALID_CHARS, bytes.data(), n, &back[0], m);
  if (back != component) return false;
  *out += bytes;
  return true;
}

// Code page 0 falls back to the ANSI code page.
NativeString DecodeStoredText(const std::string& bytes, int codePage) {
  return Widen(bytes, codePage ? UINT(codePage) : CP_ACP);
}

// ---------------------------------------------------------------------------------------------
// Extraction into a folder

const char NativeSeparator = '\\';


namespace {

NativeTarget* TargetOf(const FileSystem* fs) { return static_cast<NativeTarget*>(fs->Context); }

// A code of 0 becomes ERROR_GEN_FAILURE, so callers always get a non-zero result to return.
// Trailing blanks, line breaks and dots are trimmed, so "Access is denied.\r\n" becomes "Access is
// denied". A message that fills the whole buffer is dropped, and "system error N" is used instead,
// as it is when no text is found.
uint32_t Failed(NativeTarget* target, DWORD code) {
  if (code == 0) code = ERROR_GEN_FAILURE;
  char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof text, nullptr);
  std::string s(text, n < sizeof text ? n : 0);
  while (!s.empty() && (uint8_t(s.back()) < 0x21 || s.back() == '.')) s.pop_back();
  target->LastError = s.empty() ? "system error " + std::to_string(code) : s;
  return code;
}

HANDLE H(const FileHandle* file) { return reinterpret_cast<HANDLE>(file->Handle); }

// Loops until all n bytes are taken. A write that takes nothing, or claims more than was asked,
// fails. In that case ERROR_WRITE_FAULT stands in when the system left no code.
uint32_t Write(FileHandle* file, const void* buffer, int32_t n) {
  const char* p = static_cast<const char*>(buffer);
  DWORD left = DWORD(n);
  while (left > 0) {
    DWORD put = 0;
    SetLastError(0);
    if (!WriteFile(H(file), p, left, &put, nullptr) || put == 0 || put > left)
      return Failed(static_cast<NativeTarget*>(file->Context), GetLastError() ? GetLastError() : ERROR_WRITE_FAULT);
    p += put;
    left -= put;
  }
  return 0;
}

// Output files are only written.
uint32_t NoRead(FileHandle*, void*, int32_t) { return ErrorInvalidFunction; }
uint32_t NoSetPos(FileHandle*, int32_t) { return ErrorInvalidFunction; }
uint32_t NoGetPos(FileHandle*, int32_t*) { return ErrorInvalidFunction; }
uint32_t NoGetSize(FileHandle*, int32_t*) { return ErrorInvalidFunction; }

// The DOS date is in the high 16 bits and the time in the low 16. Both are read as local time and
// converted to UTC. Only the last-write time is set, and any failure along the way is ignored.
void SetTime(FileHandle* file, uint32_t dosDateTime) {
  FILETIME local, utc;
  if (DosDateTimeToFileTime(WORD(dosDateTime >> 16), WORD(dosDateTime), &local) &&
      LocalFileTimeToFileTime(&local, &utc))
    SetFileTime(H(file), nullptr, nullptr, &utc);
}

uint32_t Close(FileHandle* file) {
  if (!CloseHandle(H(file))) return Failed(static_cast<NativeTarget*>(file->Context), GetLastError());
  return 0;
}

// Positional initializer, so the entries follow the declaration order of FileMethods' fields.
const FileMethods OutputMethods = {NoRead, Write, NoSetPos, NoGetPos, NoGetSize, SetTime, Close};

// With replace set, an existing file is truncated; without it, CREATE_NEW fails on an existing
// file. Only files made under CREATE_NEW go into MadeFiles, so RemoveMade never deletes a file
// that was already there. Share mode 0 keeps others out while the file is written.
uint32_t Create(const FileSystem* fs, const char* path, bool replace, FileHandle* file) {
  NativeTarget* target = TargetOf(fs);
  fs::path p;
  if (!MapWalkPath(*target, path, &p)) return Failed(target, ERROR_PATH_NOT_FOUND);
  SetLastError(0);
  HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, replace ? CREATE_ALWAYS : CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed(target, GetLastError());
  if (!replace) target->MadeFiles.push_back(p);
  *file = FileHandle{&OutputMethods, reinterpret_cast<uintptr_t>(h), target};
  return 0;
}

// A folder is recorded only after it was created, so RemoveMade removes only folders this
// extraction made. A path that cannot be mapped returns false without setting LastError.
bool MakeDirectory(const FileSystem* fs, const char* path) {
  NativeTarget* target = TargetOf(fs);
  fs::path p;
  if (!MapWalkPath(*target, path, &p)) return false;
  if (!CreateDirectoryW(p.c_str(), nullptr)) {
    Failed(target, GetLastError());
    return false;
  }
  target->MadeDirectories.push_back(p);
  return true;
}

uint32_t GetAttributes(const FileSystem* fs, const char* path) {
  fs::path p;
  if (!MapWalkPath(*TargetOf(fs), path, &p)) return InvalidAttributes;
  return GetFileAttributesW(p.c_str());
}

// Only the read-only bit is carried over, ORed into the attributes the file already has. Folders
// are left as they are.
void SetAttributes(const FileSystem* fs, const char* path, uint32_t attributes) {
  fs::path p;
  if (!(attributes & AttributeReadOnly) || !MapWalkPath(*TargetOf(fs), path, &p)) return;
  DWORD now = GetFileAttributesW(p.c_str());
  if (now != INVALID_FILE_ATTRIBUTES && !(now & FILE_ATTRIBUTE_DIRECTORY))
    SetFileAttributesW(p.c_str(), now | FILE_ATTRIBUTE_READONLY);
}

bool IsLeadByte(const FileSystem* fs, uint8_t byte) { return CodePageLeadByte(TargetOf(fs)->CodePage, byte); }

uint32_t FoldCharacter(const FileSystem* fs, const char* character, uint32_t length) {
  return CodePageFold(TargetOf(fs)->CodePage, character, length);
}

}  // namespace

// Context points at target, so the target has to outlive the returned table. FoldCharacter stays
// null, from the zeroed initializer, when there is no code page.
FileSystem NativeFileSystem(NativeTarget* target) {
  FileSystem fs = {};
  fs.Context = target;
  fs.Create = Create;
  fs.MakeDirectory = MakeDirectory;
  fs.GetAttributes = GetAttributes;
  fs.SetAttributes = SetAttributes;
  fs.IsLeadByte = IsLeadByte;
  if (target->CodePage != 0) fs.FoldCharacter = FoldCharacter;
  return fs;
}

// Files go first, then folders in reverse order of creation, so a subfolder goes before the parent
// made ahead of it. Attributes are reset first because DeleteFileW refuses read-only files.
// Failures are ignored, and both lists end empty.
void RemoveMade(NativeTarget* target) {
  for (auto it = target->MadeFiles.rbegin(); it != target->MadeFiles.rend(); ++it) {
    SetFileAttributesW(it->c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(it->c_str());
  }
  for (auto it = target->MadeDirectories.rbegin(); it != target->MadeDirectories.rend(); ++it)
    RemoveDirectoryW(it->c_str());
  target->MadeFiles.clear();
  target->MadeDirectories.clear();
}

// MB_ERR_INVALID_CHARS makes bytes that are invalid in the ANSI code page fail the whole
// conversion instead of being replaced. wchar_t is 16-bit on Windows, so units copy one to one.
bool OptionTextToUtf16(const std::string& narrow, std::u16string* text) {
  text->clear();
  if (narrow.empty()) return true;
  int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), int(narrow.size()), nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), int(narrow.size()), &wide[0], n);
  text->assign(wide.begin(), wide.end());
  return true;
}

std::string Utf16ToNarrow(const std::u16string& text) {
  if (text.empty()) return std::string();
  std::wstring wide(text.begin(), text.end());
  // Without the error flag, characters that have no ANSI form come out as the default character;
  // only a failed conversion gives an empty string.
  int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string narrow(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), &narrow[0], n, nullptr, nullptr);
  return narrow;
}
