#include "messages.h"

#include <cstdint>
#include <cstdio>

std::string Printable(const std::string& s) {
  std::string p;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      p += hex;
    } else {
      p += char(c);
    }
  }
  return p;
}

std::string Quote(const std::string& s) {
  if (s.size() <= MaxQuotedBytes) return "\"" + Printable(s) + "\"";
  // The beginning and the end, each cut where a character begins (never inside a UTF-8
  // sequence): what tells a path apart is most often at its ends.
  const size_t keep = (MaxQuotedBytes - 3) / 2;
  size_t head = keep, tail = s.size() - keep;
  while (head > 0 && (uint8_t(s[head]) & 0xC0) == 0x80) --head;
  while (tail < s.size() && (uint8_t(s[tail]) & 0xC0) == 0x80) ++tail;
  return "\"" + Printable(s.substr(0, head)) + "..." + Printable(s.substr(tail)) + "\"";
}
