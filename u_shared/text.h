// A growable 8-bit text: plain data plus procedures. Always NUL-terminated once it has storage.
#ifndef U_SHARED_TEXT_H
#define U_SHARED_TEXT_H

#include <stdint.h>

struct Text {
  char* Data;
  uint32_t Length;
  uint32_t Capacity;  // bytes allocated, the terminating NUL included
};

// The longest text, its NUL not counted.
const uint32_t MaxTextLength = 1u << 30;

// Appends n bytes (which need not be NUL-terminated). Returns false, leaving the text as it was,
// when memory runs out or the length would pass MaxTextLength. Storage starts at 256 bytes and
// doubles, so that a text made of many short appends is copied only a few times.
bool TextAppend(Text* text, const char* bytes, uint32_t n);
// TextAppend with maxLength in place of MaxTextLength, so that the limit can be met without
// allocating 1 GiB.
bool TextAppendUpTo(Text* text, const char* bytes, uint32_t n, uint32_t maxLength);
bool TextAppendZ(Text* text, const char* z);
void TextClear(Text* text);  // keeps the storage
void TextFree(Text* text);
inline const char* TextZ(const Text& text) { return text.Data ? text.Data : ""; }

#endif
