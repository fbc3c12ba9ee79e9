// The figures the progress bar shows: the share of data bytes written, its percentage text and the
// width of the bar's done part.
#ifndef SFXHEAD_PROGRESS_MATH_H
#define SFXHEAD_PROGRESS_MATH_H

#include <stdint.h>

// Width in pixels of the bar's inside, which the done part fills from the left.
const int32_t BarInsideWidth = 288;

// "100 %" is the longest text; one more byte for the terminating zero.
const uint32_t PercentTextCap = 6;

// done / total divided in double precision and rounded to single precision, which is the value
// every figure below is made from. A total that is not positive gives 0 without dividing. The
// result is kept within 0..1: the pre-scan refuses totals past 2^31 - 1, so a negative or
// oversized share can only come from a caller's fault, and the bar must still draw sanely.
float ProgressRatio(int32_t done, int32_t total);

// The percentage of r (kept within 0..1) as a whole number, halves rounded away from zero,
// followed by " %": "0 %" to "100 %". Writes the text and a terminating zero into
// text[PercentTextCap] and returns its length without the zero.
uint32_t PercentText(float r, char* text);

// The done part's width, 288 x r (kept within 0..1) truncated toward zero: 0 to 288.
int32_t DoneWidth(float r);

#endif
