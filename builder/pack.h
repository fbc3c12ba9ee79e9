// The builder's library: making, listing and extracting packages. Used by the sfxbuild command
// and by the end-to-end tests, which make their packages with it.
//
// Strings in PackOptions, file names and folders passed here are in the platform's narrow
// encoding: the ANSI code page on Windows, bytes (normally UTF-8) elsewhere.
//
// What the head accepts is decided by the code it shares with the builder (u_shared): the name
// policy when packing, and the head's own walk of the archive when listing and extracting.
// The library's files: stored_names (names and code pages), collect (the source tree),
// head_image (what a head is, and the package's copy of it), write_package, read_package,
// package_identity, and native_posix / native_win32 (all that differs between the two systems).
#ifndef BUILDER_PACK_H
#define BUILDER_PACK_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "head_image.h"
#include "identity.h"

struct PackOptions {
  std::string Output;    // the joined package to write
  std::string Head;      // the head executable; cut where its sections' raw data ends
  std::string RunName;   // stored name (with "\") of the entry to flag
  std::string Dir;       // every file below it is stored
  int CodePage = 0;      // 0: names must be plain ASCII; otherwise the Windows code page of names
  // When 0 or more, replaces every file's modification time (seconds since 1970), stored as that
  // moment's UTC date and time whatever the time zone, so that packages are reproducible.
  int64_t SourceDateEpoch = -1;
  // The package's identity in the head's resources; IconFile and ResourceFile ("" for none) are
  // read into Identity.Icon and Identity.Resources by PackDirectory. Without any of it the head's
  // resources stay as they are.
  IdentityOptions Identity;
  std::string IconFile, ResourceFile;
};

struct PackedEntry {
  std::string Name;  // as list shows it, "\\" between folders (the packed folder's encoding)
  int64_t Size;
  bool Run;
};

// What a pack put in, and what it warns about (stored names that a workspace under a user's
// profile would push past what Windows accepts), one line each.
struct PackReport {
  std::vector<PackedEntry> Entries;
  std::vector<std::string> Warnings;
};

// Packs Dir into Output. RunName may begin with "./". On failure returns false with one line in
// *error (for a RunName that names no file: with the stored names nearest to it) and leaves no
// output file behind. *report, when given, receives the entries and warnings.
bool PackDirectory(const PackOptions& options, std::string* error, PackReport* report = nullptr);

// The identity of the package (or head) in File, from the resources of its PE image before
// where its archive starts. False with *error when the file cannot be read or its resources are
// malformed.
bool ReadPackageIdentity(const std::string& file, Identity* identity, std::string* error);

// Whether names can be stored in (and read from) codePage: "" for one of Windows' ANSI code pages
// (874, 932, 936, 949, 950, 1250 to 1258, the only ones a system reads names in) that this system
// can convert; otherwise the refusal, one line. The one rule of both builds: Windows itself would
// convert more (65001, 20127), and iconv knows other numbers.
std::string CodePageProblem(int codePage);

// The stored name of a file, from the components of its path below the packed folder (native
// strings: bytes, UTF-8 when codePage is set, outside Windows; UTF-16 on Windows), joined with
// "\" and converted to codePage (0: plain ASCII only). False with the reason in *error for a
// name that the head would refuse (its name policy; more than 243 bytes, which no workspace
// path leaves room for) or that Windows could not create as given (characters Windows names
// cannot hold, a component ending in a dot or blank, characters outside the code page).
bool MakeStoredName(const std::vector<std::filesystem::path::string_type>& components,
                    int codePage, std::string* stored, std::string* error);

struct ListedEntry {
  uint8_t RunFlag;
  int32_t DataSize;
  uint32_t DosDateTime;
  uint32_t Attributes;
  std::string Name;  // as stored; a name too long to extract cut, with "..." after it
  bool ChecksumOk;   // false when its checksum was found wrong
};

// Walks the package in File as the head would, writing nothing; the workspace is the shortest one
// the head can make. True exactly when the head would extract it (and find a file to run);
// otherwise *error names the first problem the head would meet. *entries receives every entry
// the head's extraction met, up to the one it stopped at; when it refused the package before
// extracting, every entry its extraction would meet.
// Names are read in codePage as the head would read them on a system with that ANSI code page:
// its lead bytes, its letters in either case (0: bytes beyond ASCII taken one by one).
bool ListPackage(const std::string& file, std::vector<ListedEntry>* entries, std::string* error,
                 int codePage = 0);

// A stored name as list and the messages show it: decoded from codePage into the platform's
// narrow text (UTF-8; on Windows the ANSI code page, a character it cannot spell as "?"), control
// characters as \xNN. With codePage 0 every byte beyond ASCII is shown as \xNN.
std::string ShownStoredName(const std::string& stored, int codePage);

// Which head a package (or a head) has, by the subsystem in its PE header: "windowed"
// (sfxhead.exe, the GUI subsystem), "console" (sfxhead-console.exe), "subsystem N" for another,
// "" when the header cannot be read.
std::string HeadKindOf(const std::string& file);

// Extracts the package in File below Dir as the head would below its workspace ("\" separating
// folders), with the stored date-times as local time and read-only entries without write
// permission. Dir is made when missing and must be empty when it exists. A package that
// ListPackage refuses is refused before anything is made; when the extraction itself fails,
// what it made is removed. False with one line in *error.
bool ExtractPackage(const std::string& file, const std::string& dir, std::string* error, int codePage = 0);

#endif
