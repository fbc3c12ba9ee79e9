#include "messages.h"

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

std::string Quote(const std::string& s) { return "\"" + Printable(s) + "\""; }
