#include "archive_format.h"

bool IsTerminator(const EntryHeader& h) {
  return h.NameLength == 0 && h.DataSize == 0 && h.DosDateTime == 0 && h.Attributes == 0;
}

uint32_t ByteSum(const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += p[i];
  return sum;
}

uint32_t PackDosDateTime(const DosTime& t) {
  uint32_t date = (uint32_t(t.Year - 1980) & 0x7F) << 9 | (uint32_t(t.Month) & 0x0F) << 5 |
                  (uint32_t(t.Day) & 0x1F);
  uint32_t time = (uint32_t(t.Hour) & 0x1F) << 11 | (uint32_t(t.Minute) & 0x3F) << 5 |
                  (uint32_t(t.Second / 2) & 0x1F);
  return date << 16 | time;
}

DosTime UnpackDosDateTime(uint32_t packed) {
  uint32_t date = packed >> 16, time = packed & 0xFFFF;
  DosTime t;
  t.Year = int(date >> 9) + 1980;
  t.Month = int(date >> 5 & 0x0F);
  t.Day = int(date & 0x1F);
  t.Hour = int(time >> 11);
  t.Minute = int(time >> 5 & 0x3F);
  t.Second = int(time & 0x1F) * 2;
  return t;
}
