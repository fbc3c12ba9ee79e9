// The entry layout's checksum, terminator test and DOS date-time packing, shared by the head and
// the builder.
#include <gtest/gtest.h>

#include <string>

#include "archive_format.h"

namespace {

struct SumCase {
  const char* What;
  std::string Bytes;
  uint32_t Sum;
};

// Bytes are added as unsigned values: "abc" gives 97+98+99 = 294, and 0x80+0xFF = 383 = 0x17F.
// 16843010 bytes of 0xFF sum to 16843010*255 = 2^32 - 1 + 255, which wraps to 254.
TEST(ByteSumTest, SumsUnsignedBytesWithWrapAround) {
  const SumCase cases[] = {
      {"no bytes", "", 0},
      {"abc", "abc", 294},
      {"high bytes are not sign-extended", "\x80\xFF", 0x17F},
      {"wraps past 2^32", std::string(16843010, '\xFF'), 254},
  };
  for (const SumCase& c : cases)
    EXPECT_EQ(ByteSum(c.Bytes.data(), c.Bytes.size()), c.Sum) << c.What;
}

// The sum is plain addition, so the two pieces split at byte 5 add up to the whole. Swapping two
// bytes keeps the sum, and flipping one byte's low bit moves it by one.
TEST(ByteSumTest, PiecesAddUpAndOnlyContentChangesTheSum) {
  std::string data = "checksum over name and data";
  uint32_t whole = ByteSum(data.data(), data.size());
  EXPECT_EQ(ByteSum(data.data(), 5) + ByteSum(data.data() + 5, data.size() - 5), whole);

  std::string swapped = data;
  std::swap(swapped[0], swapped[9]);
  EXPECT_EQ(ByteSum(swapped.data(), swapped.size()), whole);

  std::string changed = data;
  changed[3] ^= 0x01;
  EXPECT_NE(ByteSum(changed.data(), changed.size()), whole);
}

struct HeaderCase {
  const char* What;
  EntryHeader Header;
  bool Terminator;
};

// The fields are run flag, name length, data size, date-time and attributes, as the case labels
// name them. The terminator is expected exactly when the last four are zero, whatever the run flag
// is.
TEST(EntryHeaderTest, OnlyFourZeroFieldsEndTheArchive) {
  const HeaderCase cases[] = {
      {"all zero", {0, 0, 0, 0, 0}, true},
      {"run flag is not looked at", {1, 0, 0, 0, 0}, true},
      {"attributes alone make an entry", {0, 0, 0, 0, 1}, false},
      {"name length", {0, 1, 0, 0, 0}, false},
      {"data size", {0, 0, 1, 0, 0}, false},
      {"date-time", {0, 0, 0, 0x00210000, 0}, false},
      {"negative size is still an entry", {0, 0, -1, 0, 0}, false},
  };
  for (const HeaderCase& c : cases) EXPECT_EQ(IsTerminator(c.Header), c.Terminator) << c.What;
}

struct DosCase {
  DosTime Time;
  uint32_t Packed;
  DosTime Unpacked;  // seconds come back halved and doubled
};

// The date is the high 16 bits: 2020-01-01 is (40 << 9) | (1 << 5) | 1 = 0x5021, and 12:00:00 is
// 12 << 11 = 0x6000. Second 59 is stored as 29 two-second units, so it unpacks to 58.
TEST(DosDateTimeTest, PacksDateHighTimeLowAndRoundTrips) {
  const DosCase cases[] = {
      {{2020, 1, 1, 12, 0, 0}, 0x50216000, {2020, 1, 1, 12, 0, 0}},
      {{1980, 1, 1, 0, 0, 0}, 0x00210000, {1980, 1, 1, 0, 0, 0}},
      {{2107, 12, 31, 23, 59, 58}, 0xFF9FBF7D, {2107, 12, 31, 23, 59, 58}},
      {{2024, 2, 29, 7, 8, 59}, 0x585D391D, {2024, 2, 29, 7, 8, 58}},
  };
  for (const DosCase& c : cases) {
    EXPECT_EQ(PackDosDateTime(c.Time), c.Packed) << c.Time.Year;
    DosTime t = UnpackDosDateTime(c.Packed);
    EXPECT_EQ(t.Year, c.Unpacked.Year);
    EXPECT_EQ(t.Month, c.Unpacked.Month);
    EXPECT_EQ(t.Day, c.Unpacked.Day);
    EXPECT_EQ(t.Hour, c.Unpacked.Hour);
    EXPECT_EQ(t.Minute, c.Unpacked.Minute);
    EXPECT_EQ(t.Second, c.Unpacked.Second);
  }
}

}  // namespace
