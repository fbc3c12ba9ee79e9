/*
 * Builds archive entry bytes for tests. EncodeEntry writes an entry as header, name, data and a
 * four-byte checksum, filling each header field from the RawEntry or from its override.
 * ReadFileBytes and WriteFileBytes move whole files between disk and strings.
 */
#include "archive_bytes.h"

#include <cstdio>
#include <cstring>

std::string EncodeHeader(const EntryHeader& header) {
  // The header is the raw in-memory bytes of EntryHeader, in the host's byte order and layout.
  std::string bytes(sizeof header, '\0');
  std::memcpy(&bytes[0], &header, sizeof header);
  return bytes;
}

std::string EncodeEntry(const RawEntry& entry) {
  EntryHeader header;
  header.RunFlag = entry.RunFlag;
  header.NameLength = entry.OverrideNameLength ? entry.NameLength : int32_t(entry.Name.size());
  header.DataSize = entry.OverrideDataSize ? entry.DataSize : int32_t(entry.Data.size());
  header.DosDateTime = entry.DosDateTime;
  header.Attributes = entry.Attributes;
  uint32_t sum = entry.OverrideChecksum
                     ? entry.Checksum
                     : ByteSum(entry.Name.data(), entry.Name.size()) + ByteSum(entry.Data.data(), entry.Data.size());
  std::string bytes = EncodeHeader(header) + entry.Name + entry.Data;
  // The checksum goes low byte first: a sum of 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes += char(sum >> (8 * i) & 0xFF);
  return bytes;
}

std::string Terminator(uint8_t runFlag) {
  std::string bytes(17, '\0');
  bytes[0] = char(runFlag);
  return bytes;
}

std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  // An unreadable file and an empty file both give "", so callers cannot tell them apart.
  if (!f) return bytes;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}
