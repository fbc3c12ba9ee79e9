// The builder's layer over the operating system: everything that differs between Windows and
// POSIX. native_posix.cpp and native_win32.cpp implement it; the rest of the builder is the same
// on both.
//
// Narrow strings (the command line, options, messages) are in the ANSI code page on Windows and
// bytes (normally UTF-8) elsewhere; native strings are what std::filesystem holds (UTF-16 on
// Windows).
#ifndef BUILDER_NATIVE_H
#define BUILDER_NATIVE_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "file_system.h"

namespace fs = std::filesystem;
using NativeString = fs::path::string_type;

fs::path NativePath(const std::string& narrow);
NativeString NativeText(const std::string& narrow);
// For messages: a path as the user would type it.
std::string NarrowPath(const fs::path& path);

// A stdio stream on a native path (fopen, _wfopen); errno tells why on failure.
FILE* OpenStream(const fs::path& path, const char* mode);
// A new file for writing ("wb"): fails (errno EEXIST) when the name exists in any form, a link
// included, so nothing is ever written through a name someone else made.
FILE* CreateNewStream(const fs::path& path);

// Writes all n bytes at the stream's position, straight to the system on Windows: false with
// errno set, ENOSPC for a full disk on both systems. (The C runtime's fwrite under Wine sets
// EINVAL on a full disk, where Wine's WriteFile writes less than asked and reports success.)
bool WriteStream(FILE* stream, const void* bytes, size_t n);

// What a path names, a link at its end not followed. Other: a link, a device, a FIFO, a socket.
enum class PathKind { Missing, RegularFile, Folder, Other };
PathKind KindOfPath(const fs::path& path);

// What an entry found below the packed folder is, as the system shows it: a link is told apart
// from what it leads to. BrokenLink: a link that leads to no file or folder (dangling, a loop).
// Other: a device, a FIFO, a socket, or an entry gone meanwhile. Windows shows a symbolic link
// or a junction as a reparse point; Wine shows a Unix link to a folder so, but a Unix link to a
// file as that file, and a dangling link not at all (Wine 8 and 10 leave it out of listings).
enum class SourceKind { File, Folder, LinkToFile, LinkToFolder, BrokenLink, Other };
SourceKind KindOfSource(const fs::path& path);

// A file as the system tells files apart (device and inode, volume serial and file index), so
// that two names of one file compare equal.
struct FileIdentity {
  uint64_t Volume = 0, Index = 0;
  bool operator==(const FileIdentity& o) const { return Volume == o.Volume && Index == o.Index; }
};
// The file a path leads to, links followed; false when there is none or it cannot be asked.
bool IdentifyFile(const fs::path& path, FileIdentity* identity);
// Renames from to to, replacing to.
bool RenameOver(const fs::path& from, const fs::path& to);
int ProcessId();

// What packing needs of a source file. False with errno set when it cannot be read.
struct SourceStatus {
  int64_t Size;
  int64_t Modified;  // seconds since 1970, UTC
  bool Writable;     // by its owner, whoever runs the builder
  FileIdentity Identity;
};
bool ReadSourceStatus(const fs::path& path, SourceStatus* status);

// Local time of the machine, with the TZ of the environment read afresh.
void LoadTimeZone();
bool ToLocalTime(int64_t unixSeconds, std::tm* local);

// Code pages: whether names can be stored in one, the code points of a name's component in the
// native encoding, and the component in a code page.
bool CodePageAvailable(int codePage);
// False with the reason in *error when the component is not valid UTF-8 (UTF-16 on Windows).
// With codePage 0 only plain ASCII matters: decoding stops at the first other character, which
// comes back as 0x80.
bool DecodeComponent(const NativeString& component, int codePage, std::u32string* points,
                     std::string* error);
// Appends the component's bytes in the code page; false when a character has no exact
// equivalent there (the way back must give the same name).
bool EncodeComponent(const NativeString& component, int codePage, std::string* out);

// Names in a code page as Windows reads them: whether a byte leads a double-byte character, and a
// character (one byte, or a lead byte and the byte after it) as Windows compares names: its
// Unicode value in upper case (the simple mapping, the same in every language), 0 when it is no
// character of the code page. The code page must be available.
bool CodePageLeadByte(int codePage, uint8_t byte);
uint32_t CodePageFold(int codePage, const char* character, uint32_t length);

// A stored name's text (its separators included) as Windows makes it from codePage: UTF-8 outside
// Windows (a character the code page does not define as U+FFFD), UTF-16 on Windows
// (MultiByteToWideChar). With codePage 0: bytes as they are outside Windows, the ANSI code page
// on Windows.
NativeString DecodeStoredText(const std::string& bytes, int codePage);

// Option values with text for resources (UTF-16 there): UTF-8 elsewhere, the ANSI code page on
// Windows. False for bytes that are not valid text in that encoding. And back, for output.
bool OptionTextToUtf16(const std::string& narrow, std::u16string* text);
std::string Utf16ToNarrow(const std::u16string& text);

// A folder that a package is extracted into, and what the extraction made there.
struct NativeTarget {
  fs::path Root;
  int CodePage = 0;                       // of the stored names, as for ListPackage
  std::vector<fs::path> MadeFiles;        // in the order they were created
  std::vector<fs::path> MadeDirectories;  // in the order they were made
  std::string LastError;                  // the system's text for the last failed operation
};

// The file system the walk extracts through. Its paths are ShortestWorkDir followed by a stored
// name; the name is made below target->Root, "\" (and "/") separating folders. Files are created
// as new (O_EXCL, CREATE_NEW), get the stored date-time as local time, and a read-only entry
// loses its write permission; no other attribute is set. The folder itself must exist.
FileSystem NativeFileSystem(NativeTarget* target);
// The folder separator of the system: '/' or '\\'.
extern const char NativeSeparator;
// Where such a path is on disk: the folder itself for ShortestWorkDir without its final "\", the
// folder and the name (decoded from the target's code page by DecodeStoredText, each "\" of it
// turned into NativeSeparator) for a path below it; false for anything else. Only a "\\" that is
// a character of its own separates (never the trail byte of a double-byte character in the
// target's code page).
bool MapWalkPath(const NativeTarget& target, const char* walkPath, fs::path* out);
// The same for messages: the walk path itself when it is not below the folder.
std::string TargetPath(const NativeTarget& target, const char* walkPath);
// Removes what was made: the files, then the folders, newest first. Best effort.
void RemoveMade(NativeTarget* target);

#endif
