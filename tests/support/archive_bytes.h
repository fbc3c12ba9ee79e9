// Building archive bytes by hand, sound or hostile, for tests.
#ifndef TESTS_SUPPORT_ARCHIVE_BYTES_H
#define TESTS_SUPPORT_ARCHIVE_BYTES_H

#include <cstdint>
#include <string>

#include "archive_format.h"

struct RawEntry {
  std::string Name;
  std::string Data;
  uint8_t RunFlag = 0;
  uint32_t DosDateTime = 0x50210000;  // 2020-01-01 00:00:00
  uint32_t Attributes = 0x20;         // archive
  // Overrides for hostile entries; the defaults store the true values.
  bool OverrideNameLength = false;
  int32_t NameLength = 0;
  bool OverrideDataSize = false;
  int32_t DataSize = 0;
  bool OverrideChecksum = false;
  uint32_t Checksum = 0;
};

// Header, name, data and checksum of one entry.
std::string EncodeEntry(const RawEntry& entry);
// 17 bytes: a terminator with the given first byte.
std::string Terminator(uint8_t runFlag = 0);
std::string EncodeHeader(const EntryHeader& header);

// A whole file's bytes, or "" when it cannot be read.
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

#endif
