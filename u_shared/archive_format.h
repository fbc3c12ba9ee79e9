// Archive entry layout shared by the head (reader) and the builder (writer).
//
// An archive is a run of entries closed by a terminator header:
//   EntryHeader (17 bytes) | name (NameLength bytes) | data (DataSize bytes) | checksum (4 bytes)
// All integers are little-endian; the header is packed, so its 32-bit fields sit at odd offsets.
#ifndef U_SHARED_ARCHIVE_FORMAT_H
#define U_SHARED_ARCHIVE_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the archive header is read as a packed little-endian record"
#endif

#pragma pack(push, 1)
struct EntryHeader {
  uint8_t RunFlag;       // non-zero: this entry is the file to run
  int32_t NameLength;    // name bytes after the header
  int32_t DataSize;      // data bytes after the name
  uint32_t DosDateTime;  // MS-DOS date (bits 31..16) and time (bits 15..0), local time
  uint32_t Attributes;   // Win32 file attribute bits
};
#pragma pack(pop)

static_assert(sizeof(EntryHeader) == 17, "EntryHeader is a packed 17-byte record");
static_assert(offsetof(EntryHeader, RunFlag) == 0, "RunFlag at 0");
static_assert(offsetof(EntryHeader, NameLength) == 1, "NameLength at 1");
static_assert(offsetof(EntryHeader, DataSize) == 5, "DataSize at 5");
static_assert(offsetof(EntryHeader, DosDateTime) == 9, "DosDateTime at 9");
static_assert(offsetof(EntryHeader, Attributes) == 13, "Attributes at 13");

// Bytes an entry occupies besides its name and data: header and checksum.
const int32_t EntryOverhead = 17 + 4;

// A header whose four 32-bit fields are all zero ends the archive; RunFlag is not looked at.
bool IsTerminator(const EntryHeader& h);

// 32-bit wrap-around sum of the bytes taken as unsigned. Sums of consecutive pieces add up
// (mod 2^32) to the sum of the whole, so data may be summed chunk by chunk.
// On x86 it adds 16 bytes at a time with SSE2 when the processor has it (asked once, at run time,
// on 32-bit x86) and falls back to the byte loop otherwise.
uint32_t ByteSum(const void* bytes, size_t length);

// The two ways of adding that ByteSum chooses between, for tests and benchmarks: the byte loop,
// and the SSE2 one, which ByteSumWide returns (null where the build or the processor has none).
typedef uint32_t (*ByteSumFn)(const void* bytes, size_t length);
uint32_t ByteSumBytewise(const void* bytes, size_t length);
ByteSumFn ByteSumWide();

// Packed MS-DOS date-time. Fields are not range-checked beyond their bit widths: year must be
// 1980..2107 for the value to mean anything; seconds are stored halved.
struct DosTime {
  int Year, Month, Day, Hour, Minute, Second;
};
uint32_t PackDosDateTime(const DosTime& t);
DosTime UnpackDosDateTime(uint32_t packed);

#endif
