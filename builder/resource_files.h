// The resource inputs of `sfxbuild pack`: compiled resource files (.res, as windres and rc.exe
// write them) and icon files (.ico). Portable code over the file's bytes, every count, size and
// offset in them treated as hostile; fuzzed natively (tests/fuzz).
#ifndef BUILDER_RESOURCE_FILES_H
#define BUILDER_RESOURCE_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "pe_resources.h"

// The largest .res or .ico file taken: far beyond any real one, far below what a package's
// resources may hold.
const uint32_t MaxResourceInput = 64u << 20;

// The entries of a 32-bit .res file (it starts with the empty entry that marks that format), the
// marker left out. False with *error (one phrase, without the file's name) for a file that is not
// one, is cut short, holds a size or header outside the file, an empty or unterminated name, or
// two entries of the same type, name and language.
bool ReadResFile(const std::string& bytes, std::vector<ResourceEntry>* entries, std::string* error);

// One image of an icon file, with its directory entry.
struct IconImage {
  uint8_t Width, Height;  // as in the directory: 0 stands for 256
  uint8_t ColorCount, Reserved;
  uint16_t Planes, BitCount;
  std::string Data;       // a device-independent bitmap (header, colours, XOR and AND masks) or a PNG
};

// The images of an .ico file, in its order. False with *error (one phrase, without the file's
// name) for a file that is not an icon file, holds no image, is cut short, holds an image
// outside the file, or an image whose header does not match its directory entry or its size.
bool ReadIcoFile(const std::string& bytes, std::vector<IconImage>* images, std::string* error);

// Width or height as the image's header gives it (256 for a directory's 0); 0 when unknown.
uint32_t IconPixels(uint8_t directoryValue);

#endif
