#include "format_size.h"

namespace {

struct SizeUnit {
  uint8_t Shift;     // the divisor is 2^Shift; it is also the threshold
  uint8_t Decimals;
  char Name[3];
};

const SizeUnit Units[] = {
    {40, 4, "TB"}, {30, 3, "GB"}, {20, 2, "MB"}, {10, 1, "kB"}, {0, 0, "B"},
};

const uint32_t SignificantDigits = 18;

// The quotient's integer part is below 2^23 (7 digits) in every row and its fraction has at
// most 40 digits; one leading cell takes a carry.
const uint32_t MaxIntegerDigits = 8;
const uint32_t DigitCap = 1 + MaxIntegerDigits + 40;

// Adds one unit at digits[last], carrying to the left; digits[0] is the spare carry cell.
void RoundUpAt(uint8_t* digits, uint32_t last) {
  for (uint32_t i = last;; --i) {
    if (digits[i] < 9) {
      ++digits[i];
      return;
    }
    digits[i] = 0;
    if (i == 0) return;  // not reached: the carry cell starts at 0
  }
}

}  // namespace

uint32_t FormatSize(int64_t value, char decimalSeparator, char* out, uint32_t cap) {
  if (cap == 0) return 0;
  out[0] = 0;
  // The magnitude in unsigned arithmetic, so that the most negative value has one too.
  uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  const SizeUnit* unit = Units;
  while (unit->Shift && magnitude < (uint64_t(1) << unit->Shift)) ++unit;

  // Exact decimal digits of magnitude / 2^Shift: the integer part (below 2^23, so 32-bit
  // division suffices), then one fraction digit per multiplication by 10 of the remainder
  // (below 2^40, so the product stays below 2^44).
  uint8_t digits[DigitCap] = {0};
  uint32_t whole = uint32_t(magnitude >> unit->Shift);
  uint32_t integerDigits = 0;
  uint8_t reversed[10];
  do {
    reversed[integerDigits++] = uint8_t(whole % 10);
    whole /= 10;
  } while (whole);
  for (uint32_t i = 0; i < integerDigits; ++i) digits[1 + i] = reversed[integerDigits - 1 - i];
  uint64_t mask = (uint64_t(1) << unit->Shift) - 1;
  uint64_t fraction = magnitude & mask;
  uint32_t count = 1 + integerDigits;
  for (uint32_t i = 0; i < unit->Shift; ++i) {
    fraction *= 10;
    digits[count++] = uint8_t(fraction >> unit->Shift);
    fraction &= mask;
  }

  // Round to 18 significant digits. Every row but B starts at a non-zero integer digit; the B
  // row has no fraction and at most 4 digits, so it is never touched here.
  uint32_t cut = 1 + SignificantDigits;
  if (count > cut) {
    if (digits[cut] >= 5) RoundUpAt(digits, cut - 1);
    for (uint32_t i = cut; i < count; ++i) digits[i] = 0;
  }
  // Cut after the last decimal shown.
  cut = 1 + integerDigits + unit->Decimals;
  if (count > cut && digits[cut] >= 5) RoundUpAt(digits, cut - 1);

  uint32_t first = digits[0] ? 0 : 1;  // a carry into the spare cell adds a leading digit
  uint32_t length = (value < 0 ? 1 : 0) + (cut - first) + (unit->Decimals ? 1 : 0) + 1 +
                    (unit->Shift ? 2 : 1);
  if (length + 1 > cap) return 0;
  char* p = out;
  if (value < 0) *p++ = '-';
  for (uint32_t i = first; i < 1 + integerDigits; ++i) *p++ = char('0' + digits[i]);
  if (unit->Decimals) {
    *p++ = decimalSeparator;
    for (uint32_t i = 1 + integerDigits; i < cut; ++i) *p++ = char('0' + digits[i]);
  }
  *p++ = ' ';
  for (const char* n = unit->Name; *n; ++n) *p++ = *n;
  *p = 0;
  return uint32_t(p - out);
}

uint32_t ComposeDiskSpaceText(char drive, int64_t freeSpace, int64_t needed, char decimalSeparator,
                              char* out, uint32_t cap) {
  if (cap == 0) return 0;
  out[0] = 0;
  char freeText[FormatSizeCap];
  char neededText[FormatSizeCap];
  uint32_t freeLength = FormatSize(freeSpace, decimalSeparator, freeText, FormatSizeCap);
  uint32_t neededLength = FormatSize(needed, decimalSeparator, neededText, FormatSizeCap);
  static const char Middle[] = ":\\   (";
  const uint32_t middleLength = sizeof Middle - 1;
  uint32_t length = 1 + middleLength + freeLength + 1 + neededLength + 1;
  if (length + 1 > cap) return 0;
  char* p = out;
  *p++ = drive;
  for (uint32_t i = 0; i < middleLength; ++i) *p++ = Middle[i];
  for (uint32_t i = 0; i < freeLength; ++i) *p++ = freeText[i];
  *p++ = '<';
  for (uint32_t i = 0; i < neededLength; ++i) *p++ = neededText[i];
  *p++ = ')';
  *p = 0;
  return length;
}

namespace {

// The drive character and number of workDir; false when the path names no drive.
bool WorkDrive(const char* workDir, char* drive, uint8_t* number) {
  char c = workDir[0];
  if (c && workDir[1] == ':') {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  } else if (c != '\\' || workDir[1] != '\\') {
    *drive = '?';
    *number = 0;
    return false;
  }
  *drive = c;
  *number = uint8_t(uint8_t(c) - 64);
  return true;
}

}  // namespace

char WorkDriveChar(const char* workDir) {
  char drive;
  uint8_t number;
  WorkDrive(workDir, &drive, &number);
  return drive;
}

bool HasRoomFor(const char* workDir, int32_t totalSize, DriveFreeSpaceQuery query,
                char decimalSeparator, char* text, uint32_t cap) {
  char drive;
  uint8_t number;
  WorkDrive(workDir, &drive, &number);
  int64_t freeSpace = query(number);
  if (freeSpace < -1) freeSpace = -1;
  if (int64_t(totalSize) <= freeSpace) return true;
  ComposeDiskSpaceText(drive, freeSpace, totalSize, decimalSeparator, text, cap);
  return false;
}
