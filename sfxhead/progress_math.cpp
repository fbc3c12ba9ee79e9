#include "progress_math.h"

namespace {

// NaN counts as 0.
float ClampRatio(float r) {
  if (!(r > 0.0f)) return 0.0f;
  return r > 1.0f ? 1.0f : r;
}

}  // namespace

float ProgressRatio(int32_t done, int32_t total) {
  if (total <= 0) return 0.0f;
  // The x87 unit of 32-bit builds keeps excess precision in registers; the store through a
  // volatile float is what rounds the quotient to single precision there.
  volatile float r = float(double(done) / double(total));
  return ClampRatio(r);
}

uint32_t PercentText(float r, char* text) {
  // 100 x r is exact in double precision. Adding a half and truncating rounds halves away from
  // zero; the sum is rounded only for tiny r, far below the next whole number.
  int32_t percent = int32_t(100.0 * double(ClampRatio(r)) + 0.5);
  char digits[3];
  uint32_t count = 0;
  do {
    digits[count++] = char('0' + percent % 10);
    percent /= 10;
  } while (percent != 0 && count < sizeof digits);
  uint32_t length = 0;
  while (count) text[length++] = digits[--count];
  text[length++] = ' ';
  text[length++] = '%';
  text[length] = 0;
  return length;
}

int32_t DoneWidth(float r) { return int32_t(double(BarInsideWidth) * double(ClampRatio(r))); }
