// The resources of a PE32 image: reading its resource tree, encoding a new resource section, and
// rebuilding the head's image around it; the image checksum that CheckSumMappedFile computes.
//
// Portable code over bytes in memory, with every size and offset of the input treated as hostile
// (it is fuzzed natively, and `sfxbuild list` reads packages made by anyone).
//
// How the head's image is rebuilt: the resource section is rewritten in place, at its own virtual
// address, and grows or shrinks as the new resources need. Sections behind it in the image can
// only be moved when nothing refers to their addresses: the base relocation section is such a
// section (the loader finds it through its data directory entry alone, and its blocks name pages
// of other sections). So the rebuild takes a head whose resource section is the last section, or
// is followed by the base relocation section only, as GNU ld and link.exe lay out a program, and
// moves that section up by the resource section's growth, both in the file and in the address
// space. The code and data sections stay byte for byte where they are, so nothing else in the
// image changes; the archive follows the raw data of the last section, as before.
#ifndef BUILDER_PE_RESOURCES_H
#define BUILDER_PE_RESOURCES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Resource types used here (the RT_ numbers of winuser.h).
enum : uint16_t {
  ResourceIcon = 3,
  ResourceString = 6,
  ResourceGroupIcon = 14,
  ResourceVersion = 16,
  ResourceManifest = 24,
};

// A resource type or name: a number, or a string (UTF-16, never empty) when Text is not empty.
struct ResourceId {
  uint16_t Number = 0;
  std::u16string Text;
  bool IsText() const { return !Text.empty(); }
  bool operator==(const ResourceId& other) const {
    return Number == other.Number && Text == other.Text;
  }
  bool operator!=(const ResourceId& other) const { return !(*this == other); }
};
ResourceId NumberId(uint16_t number);
// For messages: "24" or "\"NAME\"" (the name's non-ASCII characters as \uXXXX).
std::string DescribeId(const ResourceId& id);

struct ResourceEntry {
  ResourceId Type;
  ResourceId Name;
  uint16_t Language = 0;
  uint32_t CodePage = 0;  // of the data entry; 0 as compilers write it
  std::string Data;
};

// Directory order: named entries before numbered ones, names in ascending order of their UTF-16
// code units, numbers ascending; by type, then name, then language.
bool ResourceLess(const ResourceEntry& a, const ResourceEntry& b);
// Sorts into directory order.
void SortResources(std::vector<ResourceEntry>* resources);
// Adds `entry`, replacing any entry of the same type, name and language.
void PutResource(std::vector<ResourceEntry>* resources, ResourceEntry entry);

// Limits: resources in one tree, and bytes of one resource section (so every offset in it, and
// every size the builder adds up, stays far below 2^31).
const size_t MaxResources = 65536;
const uint32_t MaxResourceSectionSize = 256u << 20;

// The resource section's bytes for `resources` (sorted into directory order first; no two may
// share type, name and language), placed at virtual address `rva`.
// False with *error when they do not fit MaxResourceSectionSize.
bool EncodeResourceSection(std::vector<ResourceEntry> resources, uint32_t rva, std::string* section,
                           std::string* error);

// The headers of a PE32 image that the builder reads or changes.
struct PeSection {
  char Name[9];
  uint32_t VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData, Characteristics;
};
struct PeLayout {
  uint32_t Header = 0;           // offset of the PE signature
  uint32_t OptionalHeader = 0;   // offset of the optional header
  uint32_t SectionTable = 0;     // offset of the first section header
  uint32_t DirectoryCount = 0;   // NumberOfRvaAndSizes, at most 16
  uint32_t SectionAlignment = 0, FileAlignment = 0;
  std::vector<PeSection> Sections;
  // The data directory entry's RVA and size, {0, 0} when it is absent.
  uint32_t DirectoryRva(unsigned index, const std::string& image) const;
  uint32_t DirectorySize(unsigned index, const std::string& image) const;
  // Offset of the CheckSum field of the optional header.
  uint32_t ChecksumOffset() const { return OptionalHeader + 64; }
};
// Reads the headers of a PE32 image (optional header magic 0x10B with its data directories).
// False with *error, worded for "the head ..." style messages ("is not a PE32 image", ...).
bool ReadPeLayout(const std::string& image, PeLayout* layout, std::string* error);

// Every resource of the image's resource directory, in directory order; an image without a
// resource directory has none. False with *error for a tree that is malformed: offsets outside
// the section, data outside the image's raw data, a loop, more than MaxResources entries.
bool ReadImageResources(const std::string& image, std::vector<ResourceEntry>* resources,
                        std::string* error);

// Replaces the resources of `image` (a head cut where its sections' raw data ends) with
// `resources`, as described at the top of this file: the resource section and the data
// directory, SizeOfImage and SizeOfInitializedData, the sections behind it moved. The CheckSum
// field is left for the caller to set over the finished file. False with *error when the image
// cannot be rebuilt that way (no resource section, sections behind it other than the base
// relocations, relocations of the sections to be moved) or the resources do not fit.
bool ReplaceImageResources(std::string* image, const std::vector<ResourceEntry>& resources,
                           std::string* error);

// The image checksum of the optional header as CheckSumMappedFile computes it: the 16-bit
// little-endian words of the whole file added with end-around carry (a last odd byte as a word
// of its own), the CheckSum field itself counted as zero, plus the file's length. Fed in pieces,
// in file order, with the CheckSum field's bytes already zero.
class PeChecksum {
 public:
  void Add(const void* bytes, size_t n);
  uint32_t Finish() const;

 private:
  uint64_t sum_ = 0;
  uint64_t length_ = 0;
};

#endif
