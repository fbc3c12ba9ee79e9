#pragma once
// Little-endian fields of PE images, resource files and icon files held in a std::string. The
// readers take offsets their caller has checked against the size.

#include <cstddef>
#include <cstdint>
#include <string>

inline uint32_t U16(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}
inline uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }
inline void Put16(std::string* b, size_t at, uint32_t v) {
  (*b)[at] = char(v & 0xFF);
  (*b)[at + 1] = char((v >> 8) & 0xFF);
}
inline void Put32(std::string* b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
inline void Append16(std::string* b, uint32_t v) {
  b->push_back(char(v & 0xFF));
  b->push_back(char((v >> 8) & 0xFF));
}
inline void Append32(std::string* b, uint32_t v) {
  Append16(b, v & 0xFFFF);
  Append16(b, v >> 16);
}
