// ByteSum throughput over one copy chunk (524,288 random bytes, as the head sums them), against
// the byte loop it replaces. Each round sums the chunk a fixed number of times with each way in
// turn; the median round counts. Prints one JSON object.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "archive_format.h"

namespace {

const size_t Chunk = 524288;
const int Rounds = 9;
const int CallsPerRound = 1000;  // 500 MiB

// The plain loop as an optimising compiler leaves it when allowed to vectorise (for reference).
__attribute__((optimize("O3"))) uint32_t VectorisedLoop(const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += p[i];
  return sum;
}

volatile uint32_t Sink;

// Bytes per second of one round: a fixed number of sums of the chunk, timed as a whole.
double Round(ByteSumFn sum, const uint8_t* buffer) {
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  for (int i = 0; i < CallsPerRound; ++i) Sink = Sink + sum(buffer, Chunk);
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return double(CallsPerRound) * double(Chunk) / elapsed;
}

}  // namespace

int main() {
  alignas(64) static uint8_t buffer[Chunk];
  std::mt19937 random(1);
  for (size_t i = 0; i < Chunk; ++i) buffer[i] = uint8_t(random());

  struct Way {
    const char* Key;
    ByteSumFn Sum;
    std::vector<double> Rates;
  } ways[] = {{"bytesum", ByteSum, {}}, {"byte_loop", ByteSumBytewise, {}},
              {"byte_loop_o3", VectorisedLoop, {}}};
  uint32_t expected = ByteSumBytewise(buffer, Chunk);
  for (Way& way : ways) {
    if (way.Sum(buffer, Chunk) != expected) {
      fprintf(stderr, "%s disagrees with the byte loop\n", way.Key);
      return 1;
    }
  }
  for (int r = 0; r < Rounds; ++r)
    for (Way& way : ways) way.Rates.push_back(Round(way.Sum, buffer));

  printf("{\"chunk\": %zu, \"rounds\": %d, \"wide\": %s", Chunk, Rounds,
         ByteSumWide() ? "true" : "false");
  for (Way& way : ways) {
    std::sort(way.Rates.begin(), way.Rates.end());
    printf(", \"%s_gbps\": %.3f", way.Key, way.Rates[way.Rates.size() / 2] / 1e9);
  }
  printf("}\n");
  return 0;
}
