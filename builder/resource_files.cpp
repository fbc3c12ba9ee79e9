// Reading .res and .ico files (see resource_files.h).
#include "resource_files.h"

#include <algorithm>
#include "le_bytes.h"

namespace {

// Reads four bytes at `at` with the first as the most significant, so the caller must already know
// that at + 4 lies within b; for example the bytes 00 00 00 0D give 13, the length that the IHDR
// check below expects.
uint32_t B32(const std::string& b, size_t at) {  // big-endian, as PNG stores numbers
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
         uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}
// True when n bytes starting at `at` lie within size; `at` is compared first so that size - at
// cannot wrap, and a huge 64-bit at or n taken from the file fails instead of overflowing. For
// example, size 10, at 8 and n 4 fail because 4 > 2.
bool Fits(size_t size, uint64_t at, uint64_t n) { return at <= size && n <= size - at; }
std::string At(uint64_t offset) { return " (at byte " + std::to_string(offset) + ")"; }

// A type or name of a .res entry header: 0xFFFF and a number, or a UTF-16 string ending in 0.
bool ReadId(const std::string& b, size_t* at, size_t end, ResourceId* id, std::string* error) {
  // Two bytes are needed to see the marker, and two more for a numbered id's number; both checks
  // are bounded by the entry's header end, not the file's.
  if (!Fits(end, *at, 2)) return *error = "an entry header is cut short" + At(*at), false;
  if (U16(b, *at) == 0xFFFF) {
    if (!Fits(end, *at, 4)) return *error = "an entry header is cut short" + At(*at), false;
    id->Number = uint16_t(U16(b, *at + 2));
    *at += 4;
    return true;
  }
  // Kept so that an error names the offset where the name begins, not where it ran out.
  size_t start = *at;
  for (;;) {
    if (!Fits(end, *at, 2)) return *error = "an entry's name has no end" + At(start), false;
    uint32_t c = U16(b, *at);
    *at += 2;
    if (c == 0) break;
    id->Text.push_back(char16_t(c));
  }
  // A name made only of its terminating 0 is refused.
  if (id->Text.empty()) return *error = "an entry has an empty name" + At(start), false;
  return true;
}

const char PngSignature[] = "\x89PNG\r\n\x1a\n";

}  // namespace

bool ReadResFile(const std::string& bytes, std::vector<ResourceEntry>* entries, std::string* error) {
  entries->clear();
  if (bytes.size() > MaxResourceInput) {
    *error = "is larger than 64 MiB";
    return false;
  }
  // 8 bytes of data and header size, 4 bytes each for a numbered type and name, then 16 bytes of
  // fields: 8 + 4 + 4 + 16 = 32.
  const size_t MinHeader = 32;  // sizes, two numbered ids, and the 16 bytes of fields after them
  bool first = true;
  // Each pass reads one entry; `at` then moves to the next entry, at a multiple of 4.
  for (size_t at = 0; at < bytes.size();) {
    if (!Fits(bytes.size(), at, MinHeader)) {
      *error = first ? "is not a 32-bit resource file (.res)" : "is cut short" + At(at);
      return false;
    }
    uint32_t dataSize = U32(bytes, at), headerSize = U32(bytes, at + 4);
    // On the first entry every problem reads as "not a .res", since any other kind of file fails
    // here.
    if (headerSize < MinHeader || headerSize % 4 != 0 || !Fits(bytes.size(), at, headerSize)) {
      *error = first ? "is not a 32-bit resource file (.res)"
                     : "has an entry header of " + std::to_string(headerSize) +
                           " bytes that does not fit the file" + At(at);
      return false;
    }
    // p starts after the two size fields, and end keeps the id reads inside this entry's header.
    size_t end = at + headerSize, p = at + 8;
    ResourceEntry entry;
    if (!ReadId(bytes, &p, end, &entry.Type, error) || !ReadId(bytes, &p, end, &entry.Name, error)) {
      // The first entry replaces ReadId's detailed message with the format message.
      if (first) *error = "is not a 32-bit resource file (.res)";
      return false;
    }
    // Rounds p up to a multiple of 4 from the entry's start; for example, p - at = 22 becomes 24.
    p = (p - at + 3) / 4 * 4 + at;
    if (!Fits(end, p, 16)) {
      *error = first ? "is not a 32-bit resource file (.res)" : "an entry header is cut short" + At(at);
      return false;
    }
    // The language is the 16-bit value 6 bytes into the 16 bytes of fields.
    entry.Language = uint16_t(U16(bytes, p + 6));
    // The first entry must be the empty marker; it is checked, then skipped and never stored.
    if (first) {
      // The empty entry that a 32-bit .res starts with; a 16-bit one starts otherwise.
      if (dataSize != 0 || entry.Type.IsText() || entry.Name.IsText() || entry.Type.Number != 0 ||
          entry.Name.Number != 0) {
        *error = "is not a 32-bit resource file (.res)";
        return false;
      }
      first = false;
      at = end;
      continue;
    }
    // Checked only after the marker, whose data size is required to be 0.
    if (!Fits(bytes.size(), end, dataSize)) {
      *error = "has an entry of " + std::to_string(dataSize) + " bytes that runs past the end" + At(at);
      return false;
    }
    // Only the marker may have type 0.
    if (!entry.Type.IsText() && entry.Type.Number == 0) {
      *error = "has an entry of type 0" + At(at);
      return false;
    }
    if (entries->size() >= MaxResources) {
      *error = "holds more than 65536 resources";
      return false;
    }
    entry.Data.assign(bytes, end, dataSize);
    entries->push_back(std::move(entry));
    // The next entry starts at the end of the data, rounded up to 4 in 64 bits; for example, end
    // 64 and dataSize 5 give 72. A rounded value past the file's size ends the loop.
    at = size_t((uint64_t(end) + dataSize + 3) / 4 * 4);
  }
  // Only reached by an empty input, because any other input either fails or passes the first
  // entry.
  if (first) {
    *error = "is not a 32-bit resource file (.res)";
    return false;
  }
  // A copy is sorted so that *entries keeps the file's order; only neighbours in the copy are
  // compared.
  std::vector<ResourceEntry> sorted = *entries;
  SortResources(&sorted);
  for (size_t i = 1; i < sorted.size(); ++i) {
    const ResourceEntry &a = sorted[i - 1], &b = sorted[i];
    if (a.Type == b.Type && a.Name == b.Name && a.Language == b.Language) {
      *error = "holds two entries of type " + DescribeId(a.Type) + ", name " + DescribeId(a.Name) +
               " and language " + std::to_string(a.Language);
      return false;
    }
  }
  return true;
}

// A directory byte of 0 stands for 256; for example, 0 gives 256 and 48 gives 48.
uint32_t IconPixels(uint8_t directoryValue) { return directoryValue ? directoryValue : 256; }

bool ReadIcoFile(const std::string& bytes, std::vector<IconImage>* images, std::string* error) {
  images->clear();
  if (bytes.size() > MaxResourceInput) return *error = "is larger than 64 MiB", false;
  // Six bytes: a 0, the kind (1 for an icon, 2 for a cursor), and the image count.
  if (bytes.size() < 6 || U16(bytes, 0) != 0 || (U16(bytes, 2) != 1 && U16(bytes, 2) != 2))
    return *error = "is not an icon file (.ico)", false;
  if (U16(bytes, 2) == 2) return *error = "is a cursor file, not an icon file", false;
  uint32_t count = U16(bytes, 4);
  if (count == 0) return *error = "holds no image", false;
  // The count is at most 65535, so count * 16 is computed in 64 bits and the directory stays under
  // 1 MiB.
  if (!Fits(bytes.size(), 6, uint64_t(count) * 16))
    return *error = "is cut short: its directory of " + std::to_string(count) +
                    " images runs past the end", false;
  for (uint32_t i = 0; i < count; ++i) {
    size_t entry = 6 + 16 * size_t(i);
    IconImage image;
    image.Width = uint8_t(bytes[entry]);
    image.Height = uint8_t(bytes[entry + 1]);
    image.ColorCount = uint8_t(bytes[entry + 2]);
    image.Reserved = uint8_t(bytes[entry + 3]);
    image.Planes = uint16_t(U16(bytes, entry + 4));
    image.BitCount = uint16_t(U16(bytes, entry + 6));
    uint32_t size = U32(bytes, entry + 8), offset = U32(bytes, entry + 12);
    // A 1-based label with the directory's sizes, for example "image 2 (256x256)" for width and
    // height bytes of 0.
    std::string which = "image " + std::to_string(i + 1) + " (" +
                        std::to_string(IconPixels(image.Width)) + "x" +
                        std::to_string(IconPixels(image.Height)) + ")";
    // Checked against the whole file only, so an image may overlap the directory or another image.
    if (!Fits(bytes.size(), offset, size))
      return *error = which + " lies outside the file (" + std::to_string(size) + " bytes at " +
                      std::to_string(offset) + ")", false;
    image.Data.assign(bytes, offset, size);
    const std::string& d = image.Data;
    // Data shorter than 8 bytes never matches the signature and falls into the bitmap branch,
    // which refuses it for being under 40 bytes.
    if (d.compare(0, 8, PngSignature, 8) == 0) {
      // 8 bytes of signature, 8 of chunk length and type, and 13 of IHDR data make 29; the width
      // is at 16 and the height at 20.
      if (d.size() < 8 + 8 + 13 || B32(d, 8) != 13 || d.compare(12, 4, "IHDR") != 0)
        return *error = which + " is a PNG without its IHDR header", false;
      uint32_t w = B32(d, 16), h = B32(d, 20);
      // A directory value of 0 accepts any PNG of 256 pixels or more.
      bool wOk = image.Width ? w == image.Width : w >= 256;
      bool hOk = image.Height ? h == image.Height : h >= 256;
      if (!wOk || !hOk)
        return *error = which + " is a PNG of " + std::to_string(w) + "x" + std::to_string(h), false;
    } else {
      if (d.size() < 40) return *error = which + " is " + std::to_string(d.size()) +
                                         " bytes, too short for a bitmap header", false;
      uint32_t headerSize = U32(d, 0);
      int32_t w = int32_t(U32(d, 4)), h = int32_t(U32(d, 8));
      uint32_t planes = U16(d, 12), bits = U16(d, 14), compression = U32(d, 16), used = U32(d, 32);
      // 40, 108 and 124 are the sizes of the three bitmap info header versions.
      if ((headerSize != 40 && headerSize != 108 && headerSize != 124) || headerSize > d.size())
        return *error = which + " is neither a PNG nor a bitmap (header size " +
                        std::to_string(headerSize) + ")", false;
      // The header's height covers both the XOR and the AND mask, so it is twice the image's
      // height; a 32x32 entry needs 32 and 64. Passing this check also makes w and h positive for
      // the sums below.
      if (w != int32_t(IconPixels(image.Width)) || h != 2 * int32_t(IconPixels(image.Height)))
        return *error = which + " is a bitmap of " + std::to_string(w) + "x" +
                        std::to_string(h / 2), false;
      if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
          compression != 0)
        return *error = which + " is a bitmap of a kind icons cannot hold (" + std::to_string(bits) +
                        " bits, " + std::to_string(planes) + " planes, compression " +
                        std::to_string(compression) + ")", false;
      // Uses the header's used-colour count when it is not 0, else 2^bits for 8 bits or fewer,
      // else no table; for example, 4 bits with 0 used gives 16.
      uint64_t colours = used ? used : bits <= 8 ? (1u << bits) : 0;
      if (colours > 256) return *error = which + " claims " + std::to_string(colours) + " colours", false;
      // Rows are padded to 4 bytes. For w 32 and 4 bits, the XOR row is (128 + 31) / 32 * 4 = 16
      // bytes and the AND row is 4.
      uint64_t xorRow = (uint64_t(w) * bits + 31) / 32 * 4, andRow = (uint64_t(w) + 31) / 32 * 4;
      // For a 32x32, 4-bit image with a 40-byte header: 40 + 16 * 4 + (16 + 4) * 32 = 744 bytes.
      uint64_t needed = headerSize + colours * 4 + (xorRow + andRow) * uint64_t(h / 2);
      if (needed > d.size())
        return *error = which + " is " + std::to_string(d.size()) + " bytes, but its bitmap needs " +
                        std::to_string(needed), false;
      // A directory BitCount of 0 is filled from the bitmap header.
      if (image.BitCount == 0) image.BitCount = uint16_t(bits);
    }
    if (image.Planes == 0) image.Planes = 1;
    if (image.BitCount == 0) image.BitCount = 32;  // a PNG image: 32 bits as Windows shows it
    images->push_back(std::move(image));
  }
  return true;
}
