/*
 * Finds where the raw data of a PE file's sections ends by reading the COFF header and section
 * table forward from the e_lfanew seek. The archive is placed behind that offset.
 */
#include "payload_location.h"

namespace {

// Moves n bytes on from the current position. The sum wraps in 32 bits instead of overflowing a
// signed value.
uint32_t Skip(FileHandle* file, int32_t n) {
  int32_t position;
  uint32_t rc = file->Methods->GetPos(file, &position);
  if (rc) return rc;
  return file->Methods->SetPos(file, int32_t(uint32_t(position) + uint32_t(n)));
}

uint32_t ReadU16(FileHandle* file, uint32_t* value) {
  uint8_t b[2];
  uint32_t rc = file->Methods->Read(file, b, 2);
  *value = uint32_t(b[0]) | uint32_t(b[1]) << 8;
  return rc;
}

uint32_t ReadI32(FileHandle* file, int32_t* value) {
  uint8_t b[4];
  uint32_t rc = file->Methods->Read(file, b, 4);
  *value = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  return rc;
}

}  // namespace

// Only the low half of e_lfanew is read, so a PE header at 64 KiB or beyond is looked for at
// its offset modulo 65536. A file without "MZ" has its PE signature read from offset 2.
uint32_t FindPayloadStart(FileHandle* file, int32_t* start) {
  *start = 0;
  uint32_t rc, value;
  if ((rc = ReadU16(file, &value))) return rc;
  if (value == 0x5A4D) {
    if ((rc = file->Methods->SetPos(file, 60)) || (rc = ReadU16(file, &value)) ||
        (rc = file->Methods->SetPos(file, int32_t(value))))
      return rc;
  }
  uint8_t signature[4];
  if ((rc = file->Methods->Read(file, signature, 4))) return rc;
  if (signature[0] != 'P' || signature[1] != 'E' || signature[2] != 0 || signature[3] != 0)
    return 0;

  uint32_t sections, optionalSize;
  // Skips Machine, reads the section count, skips the time stamp and symbol fields, and reads the
  // optional header's size. It then skips Characteristics and that header to reach the section
  // table.
  if ((rc = Skip(file, 2)) || (rc = ReadU16(file, &sections)) || (rc = Skip(file, 12)) ||
      (rc = ReadU16(file, &optionalSize)) || (rc = Skip(file, int32_t(2 + optionalSize))))
    return rc;

  int32_t result = 0;
  for (uint32_t i = 0; i < sections; ++i) {
    int32_t rawSize, rawPointer;
    // Each section header is 40 bytes: 16 bytes of name and virtual fields, then SizeOfRawData and
    // PointerToRawData, then 16 bytes more.
    if ((rc = Skip(file, 16)) || (rc = ReadI32(file, &rawSize)) ||
        (rc = ReadI32(file, &rawPointer)) || (rc = Skip(file, 16)))
      return rc;
    int32_t end = int32_t(uint32_t(rawPointer) + uint32_t(rawSize));
    // For example, raw data at 0x400 of size 0x200 and at 0x600 of size 0x1000 gives 0x1600.
    if (rawSize > 0 && result < end) result = end;
  }
  *start = result;
  return 0;
}
