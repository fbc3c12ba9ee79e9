#include "command_line.h"

const char* ByteStep(const char* p) { return *p ? p + 1 : p; }

namespace {

bool Take(Text* out, const char* from, const char* to, uint32_t* taken) {
  *taken += uint32_t(to - from);
  return !out || TextAppend(out, from, uint32_t(to - from));
}

}  // namespace

bool CommandLineSplit(const char** cursor, CharStep step, Text* out, bool* empty) {
  const char* p = *cursor;
  for (;;) {
    uint8_t c = uint8_t(*p);
    if (c >= 1 && c <= 32) {
      p = step(p);
    } else if (c == '"' && p[1] == '"') {
      p += 2;
    } else {
      break;
    }
  }
  uint32_t taken = 0;
  while (uint8_t(*p) > 32) {
    if (*p == '"') {
      p = step(p);
      const char* run = p;
      while (*p && *p != '"') p = step(p);
      if (!Take(out, run, p, &taken)) return false;
      if (*p == '"') p = step(p);
    } else {
      const char* next = step(p);
      if (!Take(out, p, next, &taken)) return false;
      p = next;
    }
  }
  *empty = taken == 0;  // only at the end of the text: a lone quote there
  *cursor = p;
  return true;
}

namespace {

// The number of backslash characters that end the text (a trail byte 0x5C is not one).
uint32_t TrailingBackslashes(const char* text, CharStep step) {
  uint32_t count = 0;
  for (const char* p = text; *p;) {
    const char* next = step(p);
    count = (next == p + 1 && *p == '\\') ? count + 1 : 0;
    p = next;
  }
  return count;
}

}  // namespace

bool BuildRunParams(const char* commandLine, CharStep step, Text* params) {
  const char* cursor = commandLine;
  bool empty;
  CommandLineSplit(&cursor, step, nullptr, &empty);  // the program's own name
  for (;;) {
    uint32_t mark = params->Length;
    if (!TextAppend(params, " \"", 2)) return false;
    if (!CommandLineSplit(&cursor, step, params, &empty)) return false;
    if (empty) {
      params->Length = mark;
      if (params->Data) params->Data[mark] = 0;
      return true;
    }
    // The started program reads its command line by the C runtime's rule, where backslashes
    // right before a quote escape it: 2n of them and the quote read back as n and the end of
    // the argument. Backslashes elsewhere are literal there and stay single.
    for (uint32_t n = TrailingBackslashes(params->Data + mark + 2, step); n > 0; --n)
      if (!TextAppend(params, "\\", 1)) return false;
    if (!TextAppend(params, "\"", 1)) return false;
  }
}
