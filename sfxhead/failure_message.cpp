/*
 * Builds the console and box text of a failure. TrimSystemText strips the system's text of
 * trailing blanks, line breaks and full stops. ComposeFailureMessage then merges it with the
 * subject through Put, which cuts at the buffer's capacity. JoinMessageLines flattens the result
 * to one line. Each returns the new length.
 */
#include "failure_message.h"

#include <string.h>

uint32_t TrimSystemText(char* text, uint32_t length) {
  while (length > 0 && (uint8_t(text[length - 1]) < 0x21 || text[length - 1] == '.')) --length;
  text[length] = 0;
  return length;
}

namespace {

void Put(char* out, uint32_t cap, uint32_t* n, const char* bytes, uint32_t count) {
  // One byte of cap stays for the NUL; the cap == 0 return below keeps this subtraction from
  // wrapping.
  uint32_t room = cap - 1 - *n;
  if (count > room) count = room;
  memcpy(out + *n, bytes, count);
  *n += count;
}

}  // namespace

uint32_t ComposeFailureMessage(const char* systemText, const char* subject, char* out, uint32_t cap) {
  uint32_t n = 0;
  if (cap == 0) return 0;
  const char* insert = strstr(systemText, "%1");
  if (insert) {
    Put(out, cap, &n, systemText, uint32_t(insert - systemText));
    Put(out, cap, &n, subject, uint32_t(strlen(subject)));
    Put(out, cap, &n, insert + 2, uint32_t(strlen(insert + 2)));
  } else {
    Put(out, cap, &n, subject, uint32_t(strlen(subject)));
    Put(out, cap, &n, "\r\n\r\n", 4);
    Put(out, cap, &n, systemText, uint32_t(strlen(systemText)));
  }
  out[n] = 0;
  return n;
}

uint32_t JoinMessageLines(char* text) {
  uint32_t n = 0;
  for (const char* p = text; *p;) {
    if (*p != '\r' && *p != '\n') {
      text[n++] = *p++;
      continue;
    }
    int feeds = 0, returns = 0;
    // "\r\n\r\n" counts 2 feeds and 2 returns and so becomes ": "; a lone "\r\n" becomes " ".
    for (; *p == '\r' || *p == '\n'; ++p) (*p == '\n' ? feeds : returns)++;
    if (!*p) break;  // nothing follows: no separator
    if (feeds > 1 || returns > 1) text[n++] = ':';
    text[n++] = ' ';
  }
  text[n] = 0;
  return n;
}
