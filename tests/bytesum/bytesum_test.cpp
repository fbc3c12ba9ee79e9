// ByteSum adds 16 bytes at a time where the processor allows it. Every way of adding must give the
// byte loop's result for every length and every start alignment, including the lanes' wrap-around.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive_format.h"

namespace {

// The definition the checksum is held to, kept apart from the code under test.
uint32_t ReferenceSum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += p[i];
  return sum;
}

const size_t MaxLength = 4096;
const size_t Alignments = 64;  // every offset within a cache line, so every 16-byte phase too

struct Way {
  const char* Name;
  ByteSumFn Sum;
};

std::vector<Way> WaysToAdd() {
  std::vector<Way> ways = {{"ByteSum", ByteSum}, {"byte loop", ByteSumBytewise}};
  if (ByteSumFn wide = ByteSumWide()) ways.push_back({"SSE2", wide});
  return ways;
}

#if defined(__i386__) || defined(__x86_64__)
TEST(ByteSumWaysTest, WidePathExistsOnProcessorsWithSse2) {
  __builtin_cpu_init();
  EXPECT_EQ(ByteSumWide() != nullptr, __builtin_cpu_supports("sse2") != 0);
}
#endif

TEST(ByteSumWaysTest, EveryLengthAndAlignmentOfRandomBytesMatchesTheByteLoop) {
  // Aligned storage, so that offset 0 really is 64-byte aligned.
  std::vector<uint64_t> storage((MaxLength + 2 * Alignments) / 8 + 1);  // room to align forward
  uint8_t* base = reinterpret_cast<uint8_t*>(storage.data());
  base += (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::vector<Way> ways = WaysToAdd();
  for (size_t length = 0; length <= MaxLength; ++length) {
    for (size_t i = 0; i < length + Alignments; ++i) base[i] = uint8_t(byte(random));
    for (size_t offset = 0; offset < Alignments; ++offset) {
      const uint8_t* p = base + offset;
      uint32_t expected = ReferenceSum(p, length);
      for (const Way& way : ways)
        ASSERT_EQ(way.Sum(p, length), expected)
            << way.Name << ", length " << length << ", offset " << offset;
    }
  }
}

struct FillCase {
  const char* What;
  uint8_t Fill;
  size_t Length;
  uint32_t Sum;
};

TEST(ByteSumWaysTest, HighBytesAndWrapAroundMatchInEveryWay) {
  const FillCase cases[] = {
      // Larger than any 16-bit or per-lane 8-bit total can hold.
      {"0xFF over many vectors", 0xFF, 1 << 20, 0xFFu * (1u << 20)},
      {"0x80 is not sign-extended", 0x80, 4099, 0x80u * 4099},
      // 16,843,010 * 255 = 2^32 + 254: every accumulator must wrap at 32 bits.
      {"wraps past 2^32", 0xFF, 16843010, 254},
  };
  const std::vector<Way> ways = WaysToAdd();
  for (const FillCase& c : cases) {
    std::string bytes(c.Length + 1, char(c.Fill));
    for (const Way& way : ways) {
      EXPECT_EQ(way.Sum(bytes.data(), c.Length), c.Sum) << way.Name << ": " << c.What;
      EXPECT_EQ(way.Sum(bytes.data() + 1, c.Length), c.Sum) << way.Name << " unaligned: " << c.What;
    }
  }
}

}  // namespace
