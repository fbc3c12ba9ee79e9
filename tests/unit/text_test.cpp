// The growable text behind the list of extracted paths: its storage and its limit. Run in the
// sanitizer build too (scripts/fuzz.sh unit), where a write one past the storage fails at once.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "text.h"

namespace {

struct GrowthCase {
  const char* Label;
  uint32_t Given;  // storage the text starts with (0: none)
  std::vector<uint32_t> Appends;
  std::vector<uint32_t> Capacities;  // after each append
};

// Appends in turn, each of a size; after each, the length, the storage and the text.
void ExpectGrowth(const std::vector<GrowthCase>& cases) {
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.Label);
    Text text = {};
    if (c.Given) {
      text.Data = static_cast<char*>(malloc(c.Given));
      text.Capacity = c.Given;
    }
    std::string expected;
    for (size_t i = 0; i < c.Appends.size(); ++i) {
      const std::string bytes(c.Appends[i], char('a' + i));
      ASSERT_TRUE(TextAppend(&text, bytes.data(), uint32_t(bytes.size())));
      expected += bytes;
      EXPECT_EQ(text.Length, expected.size());
      EXPECT_EQ(text.Capacity, c.Capacities[i]);
      EXPECT_EQ(std::string(TextZ(text)), expected);
    }
    TextFree(&text);
  }
}

// Storage that a text has (kept by TextClear) is used up first, then doubled. Apart from the
// tests from an empty text, so that a fault in the first storage fails here at once rather
// than hanging there.
TEST(TextTest, StorageOfItsOwnDoublesFromItsOwnSize) {
  ExpectGrowth({{"storage of 300 bytes", 300, {299, 1}, {300, 600}}});
}

TEST(TextTest, StorageGrowsByDoublingAndLeavesRoomForTheNul) {
  ExpectGrowth({
      {"one byte", 0, {1}, {256}},
      // 255 bytes and the NUL fill the first storage exactly; one more byte needs new storage.
      {"the storage filled exactly", 0, {255, 1}, {256, 512}},
      {"one past the first storage", 0, {256}, {512}},
      {"many short appends", 0, {100, 100, 100, 100, 100, 100}, {256, 256, 512, 512, 512, 1024}},
      {"far past the first storage", 0, {5000}, {8192}},
  });
}

// The longest text, met through a smaller limit: up to it every append is taken; past it none
// is, and the text stays as it was.
TEST(TextTest, LimitIsTheLongestLength) {
  EXPECT_EQ(MaxTextLength, 1u << 30);
  const uint32_t Limit = 1000;
  const struct {
    const char* Label;
    std::vector<uint32_t> Appends;
    std::vector<bool> Taken;
  } cases[] = {
      {"exactly the limit", {Limit}, {true}},
      {"one past the limit", {Limit + 1}, {false}},
      {"up to the limit in two", {Limit - 1, 1}, {true, true}},
      {"one past the limit in two", {Limit - 1, 2, 1}, {true, false, true}},
      {"nothing more at the limit", {Limit, 1, 0}, {true, false, true}},
      {"a length that wraps 32 bits", {1, 0xFFFFFFFFu}, {true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Text text = {};
    std::string expected;
    for (size_t i = 0; i < c.Appends.size(); ++i) {
      const uint32_t n = c.Appends[i] <= Limit + 1 ? c.Appends[i] : 0;  // never read past bytes
      const std::string bytes(n, char('a' + i));
      EXPECT_EQ(TextAppendUpTo(&text, bytes.data(), c.Appends[i], Limit), c.Taken[i]) << i;
      if (c.Taken[i]) expected += bytes;
      EXPECT_EQ(text.Length, expected.size());
      EXPECT_EQ(std::string(TextZ(text)), expected);
    }
    TextFree(&text);
  }
  // The real limit is checked before any storage is asked for.
  Text text = {};
  EXPECT_FALSE(TextAppend(&text, "", MaxTextLength + 1));
  EXPECT_EQ(text.Data, nullptr);
}

}  // namespace
