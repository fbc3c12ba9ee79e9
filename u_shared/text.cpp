/*
 * Appending grows a Text's storage by doubling from 256 bytes. Clearing keeps that storage for
 * reuse, while freeing resets the Text to having no storage.
 */
#include "text.h"

#include <stdlib.h>
#include <string.h>

bool TextAppendUpTo(Text* text, const char* bytes, uint32_t n, uint32_t maxLength) {
  // The limit is checked as a subtraction so that it cannot overflow. This needs Length to be at
  // most maxLength.
  if (n > maxLength - text->Length) return false;
  uint32_t needed = text->Length + n + 1;
  if (needed > text->Capacity) {
    uint32_t capacity = text->Capacity < 256 ? 256 : text->Capacity;
    while (capacity < needed) capacity = capacity > maxLength ? needed : capacity * 2;
    char* data = static_cast<char*>(realloc(text->Data, capacity));
    if (!data) return false;
    text->Data = data;
    text->Capacity = capacity;
  }
  memcpy(text->Data + text->Length, bytes, n);
  text->Length += n;
  text->Data[text->Length] = 0;
  return true;
}

bool TextAppend(Text* text, const char* bytes, uint32_t n) {
  return TextAppendUpTo(text, bytes, n, MaxTextLength);
}

bool TextAppendZ(Text* text, const char* z) { return TextAppend(text, z, uint32_t(strlen(z))); }

void TextClear(Text* text) {
  text->Length = 0;
  if (text->Data) text->Data[0] = 0;
}

void TextFree(Text* text) {
  free(text->Data);
  *text = Text();
}
