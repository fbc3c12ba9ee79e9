// The builder's library: making and checking packages. Used by the sfxbuild command and by the
// end-to-end tests, which make their packages with it.
//
// Strings in PackOptions and file names passed here are in the platform's narrow encoding: the
// ANSI code page on Windows, bytes (normally UTF-8) elsewhere.
//
// Linking: the library finds the archive position with the head's FindPayloadStart (sfxcore),
// which reads through the global `Platform` table pointer. The library installs its own stdio
// table around that call and restores the previous pointer afterwards, but the pointer itself must
// be defined exactly once per program:
//   - on Windows, a program that links sfxwin gets it from the head's platform_win32.cpp;
//     any other Windows program links `sfxbuild_platform` as well;
//   - elsewhere, sfxbuild_lib brings `sfxbuild_platform` along (a program that defines its own
//     `Platform` keeps it: the definition sits alone in a static library member, which the
//     linker only pulls in when nothing else defines the symbol).
#ifndef BUILDER_PACK_H
#define BUILDER_PACK_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct PackOptions {
  std::string Output;    // the joined package to write
  std::string Head;      // the head executable; cut where its sections' raw data ends
  std::string RunName;   // stored name (with "\") of the entry to flag
  std::string Dir;       // every file below it is stored
  int CodePage = 0;      // 0: names must be plain ASCII; otherwise the Windows code page of names
  // When 0 or more, replaces every file's modification time (seconds since 1970, UTC; stored,
  // like real modification times, as local time), so that packages are reproducible.
  int64_t SourceDateEpoch = -1;
};

// Packs Dir into Output. On failure returns false with one line in *error and leaves no output
// file behind.
bool PackDirectory(const PackOptions& options, std::string* error);

// The stored name of a file, from the components of its path below the packed folder (native
// strings: bytes, UTF-8 when codePage is set, outside Windows; UTF-16 on Windows), joined with
// "\" and converted to codePage (0: plain ASCII only). False with the reason in *error for a
// name that Windows could not create as given or the head could not extract: ".", ".."
// components, control characters, characters Windows names cannot hold, a component ending in a
// dot or blank, a reserved device name, characters outside the code page, more than 259 bytes.
bool MakeStoredName(const std::vector<std::filesystem::path::string_type>& components,
                    int codePage, std::string* stored, std::string* error);

struct ListedEntry {
  uint8_t RunFlag;
  int32_t DataSize;
  uint32_t DosDateTime;
  uint32_t Attributes;
  std::string Name;
  bool ChecksumOk;
};

// Reads the archive behind the head in File. True only for a sound archive (every checksum right,
// a complete terminator, at least one entry flagged to run, some data, names the head accepts,
// a file below 2 GiB); *error names the first problem (the entry, for a bad checksum).
// *entries receives every entry that could be read, sound or not.
bool ListPackage(const std::string& file, std::vector<ListedEntry>* entries, std::string* error);

#endif
