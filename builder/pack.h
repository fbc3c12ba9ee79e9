// The builder's library: making and checking packages. Used by the sfxbuild command and by the
// end-to-end tests, which make their packages with it.
#ifndef BUILDER_PACK_H
#define BUILDER_PACK_H

#include <cstdint>
#include <string>
#include <vector>

struct PackOptions {
  std::string Output;    // the joined package to write
  std::string Head;      // the head executable; cut where its sections' raw data ends
  std::string RunName;   // stored name (with "\") of the entry to flag
  std::string Dir;       // every file below it is stored
  int CodePage = 0;      // 0: names must be plain ASCII; otherwise the Windows code page of names
};

// Packs Dir into Output. On failure returns false with one line in *error and leaves no output
// file behind.
bool PackDirectory(const PackOptions& options, std::string* error);

struct ListedEntry {
  uint8_t RunFlag;
  int32_t DataSize;
  uint32_t DosDateTime;
  uint32_t Attributes;
  std::string Name;
  bool ChecksumOk;
};

// Reads the archive behind the head in File. True only for a sound archive (every checksum right,
// a complete terminator); *error names the first problem (the entry, for a bad checksum).
bool ListPackage(const std::string& file, std::vector<ListedEntry>* entries, std::string* error);

#endif
