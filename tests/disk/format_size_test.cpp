// Readable sizes and the free-space decision, with the system query replaced by a table value.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>

#include "format_size.h"

namespace {

struct SizeCase {
  int64_t Value;
  char Separator;
  const char* Expected;
};

const SizeCase SizeCases[] = {
    {0, '.', "0 B"},
    {512, '.', "512 B"},
    {1023, '.', "1023 B"},
    {1024, '.', "1.0 kB"},
    {1280, '.', "1.3 kB"},                       // 1.25: a tie, away from zero
    {1048575, '.', "1024.0 kB"},                 // 1023.999 rounds up across the point
    {1048576, '.', "1.00 MB"},
    {1179648, '.', "1.13 MB"},                   // 1.125 MiB: a tie
    {1572864, '.', "1.50 MB"},
    {2359296, '.', "2.25 MB"},
    {1073741823, '.', "1024.00 MB"},
    {1073741824, '.', "1.000 GB"},
    {1140850688, '.', "1.063 GB"},               // 1.0625 GiB: a tie
    {4294967301, '.', "4.000 GB"},               // past 32 bits
    {1099511627775, '.', "1024.000 GB"},
    {1099511627776, '.', "1.0000 TB"},
    {10995061302178, '.', "9.9999 TB"},
    {10995061302179, '.', "10.0000 TB"},         // carry into a new leading digit
    // 1000.02854999999999563...: 18 significant digits give 1000.02855, then the cut rounds up.
    {1099543018832973, '.', "1000.0286 TB"},
    // 1000.00064999999995...: 17 significant digits would round to 1000.00065, then up again.
    {1099512342458558, '.', "1000.0006 TB"},
    {INT64_MAX, '.', "8388608.0000 TB"},
    {-1, '.', "-1 B"},
    {-1023, '.', "-1023 B"},
    {-1024, '.', "-1.0 kB"},
    {-1280, '.', "-1.3 kB"},
    {-1140850688, '.', "-1.063 GB"},
    {-1099543018832973, '.', "-1000.0286 TB"},
    {INT64_MIN, '.', "-8388608.0000 TB"},        // its magnitude does not fit a signed 64-bit
    {1572864, ',', "1,50 MB"},
    {1024, ',', "1,0 kB"},
    {-1, ',', "-1 B"},                           // no decimals, no separator
};

TEST(FormatSize, Table) {
  for (const SizeCase& c : SizeCases) {
    char out[FormatSizeCap];
    memset(out, 'x', sizeof out);
    uint32_t n = FormatSize(c.Value, c.Separator, out, sizeof out);
    EXPECT_EQ(std::string(c.Expected), std::string(out)) << c.Value << " sep " << c.Separator;
    EXPECT_EQ(strlen(c.Expected), n) << c.Value;
  }
}

TEST(FormatSize, TooSmallBufferGivesEmptyText) {
  char out[16];
  // "1000.0286 TB" is 12 characters: it needs 13 bytes.
  memset(out, 'x', sizeof out);
  EXPECT_EQ(12u, FormatSize(1099543018832973, '.', out, 13));
  EXPECT_STREQ("1000.0286 TB", out);
  memset(out, 'x', sizeof out);
  EXPECT_EQ(0u, FormatSize(1099543018832973, '.', out, 12));
  EXPECT_EQ(0, out[0]);
  memset(out, 'x', sizeof out);
  EXPECT_EQ(0u, ComposeDiskSpaceText('C', 1, 2, '.', out, 15));  // needs 16
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(15u, ComposeDiskSpaceText('C', 1, 2, '.', out, 16));
  EXPECT_STREQ("C:\\   (1 B<2 B)", out);
}

// The query stands in for the system: it records the drive number asked for and answers from
// the case.
int QueryCalls;
uint8_t QueriedDrive;
int64_t QueryAnswer;

int64_t FakeQuery(uint8_t driveNumber) {
  ++QueryCalls;
  QueriedDrive = driveNumber;
  return QueryAnswer;
}

struct RoomCase {
  const char* WorkDir;
  int32_t TotalSize;
  int64_t FreeSpace;
  char Separator;
  uint8_t ExpectedDrive;
  const char* ExpectedText;  // nullptr: there is room
};

const RoomCase RoomCases[] = {
    {"C:\\Temp\\~sfx00000A2C\\", 100, 100, '.', 3, nullptr},  // equal amounts pass
    {"C:\\Temp\\~sfx00000A2C\\", 100, 99, '.', 3, "C:\\   (99 B<100 B)"},
    {"c:\\temp\\~sfx00000A2C\\", 100, 99, '.', 3, "C:\\   (99 B<100 B)"},
    {"z:\\~sfx0000001C\\", 1, 0, '.', 26, "Z:\\   (0 B<1 B)"},
    {"A:\\~sfx0000001C\\", 1, 1, '.', 1, nullptr},
    {"C:\\~sfx0000001C\\", 2359296, 1572864, '.', 3, "C:\\   (1.50 MB<2.25 MB)"},
    {"D:\\~sfx0000001C\\", 2359296, 1572864, ',', 4, "D:\\   (1,50 MB<2,25 MB)"},
    // 64-bit amounts: cut to 32 bits, these would read 0 and 5.
    {"C:\\~sfx0000001C\\", 1, 4294967296, '.', 3, nullptr},
    {"C:\\~sfx0000001C\\", INT32_MAX, 4294967301, '.', 3, nullptr},
    {"C:\\~sfx0000001C\\", INT32_MAX, INT32_MAX - 1, '.', 3,
     "C:\\   (2.000 GB<2.000 GB)"},
    // A failed query reads -1: any positive size fails, a negative one passes.
    {"C:\\~sfx0000001C\\", 1, -1, '.', 3, "C:\\   (-1 B<1 B)"},
    {"C:\\~sfx0000001C\\", -5, -1, '.', 3, nullptr},
    {"C:\\~sfx0000001C\\", INT32_MIN, -1, '.', 3, nullptr},
    // UNC: the drive character is a backslash, number 28, so the root asked for is "\:\".
    {"\\\\server\\share\\~sfx0000001C\\", 4096, -1, '.', 28, "\\:\\   (-1 B<4.0 kB)"},
    // Neither "X:" nor UNC: the current directory's drive is asked for.
    {"tmp\\~sfx0000001C\\", 10, 5, '.', 0, "?:\\   (5 B<10 B)"},
    {"\\tmp\\~sfx0000001C\\", 10, 10, '.', 0, nullptr},
};

TEST(HasRoomFor, Table) {
  for (const RoomCase& c : RoomCases) {
    QueryCalls = 0;
    QueriedDrive = 0xEE;
    QueryAnswer = c.FreeSpace;
    char text[DiskSpaceTextCap];
    memcpy(text, "untouched", 10);
    bool room = HasRoomFor(c.WorkDir, c.TotalSize, FakeQuery, c.Separator, text, sizeof text);
    EXPECT_EQ(1, QueryCalls) << c.WorkDir;
    EXPECT_EQ(c.ExpectedDrive, QueriedDrive) << c.WorkDir;
    if (c.ExpectedText) {
      EXPECT_FALSE(room) << c.WorkDir << " " << c.TotalSize << " " << c.FreeSpace;
      EXPECT_EQ(std::string(c.ExpectedText), std::string(text));
    } else {
      EXPECT_TRUE(room) << c.WorkDir << " " << c.TotalSize << " " << c.FreeSpace;
      EXPECT_STREQ("untouched", text);
    }
  }
}

TEST(HasRoomFor, UncDriveNumberNamesBackslashRoot) {
  // The Windows side builds the root from the number as (n + 64), ':', '\'.
  EXPECT_EQ('\\', char(28 + 64));
  EXPECT_EQ('\\', WorkDriveChar("\\\\server\\share\\"));
  EXPECT_EQ('Q', WorkDriveChar("q:"));
}

}  // namespace
