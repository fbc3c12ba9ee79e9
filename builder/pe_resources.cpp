// PE32 resources: the tree read and written, the image rebuilt (see pe_resources.h).
#include "pe_resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include "le_bytes.h"

namespace {

// Layout of the optional header of a PE32 image (offsets from its start).
const uint32_t OptMagic = 0, OptSizeOfInitializedData = 8, OptSectionAlignment = 32,
               OptFileAlignment = 36, OptSizeOfImage = 56, OptSizeOfHeaders = 60,
               OptDirectoryCount = 92, OptDirectories = 96;
// Only the PE32 optional header is accepted; ReadPeLayout refuses any other magic, PE32+ (0x20B)
// among them.
const uint16_t Pe32Magic = 0x10B;
// Indexes into the data directory array. The security directory holds a file offset rather than an
// address, so ReplaceImageResources leaves it out of its check that no directory points at or
// behind the resource section.
const unsigned DirectorySecurity = 4, DirectoryResource = 2, DirectoryRelocation = 5;
const uint32_t SectionHeaderSize = 40;
// When the resource section carries this flag, ReplaceImageResources moves SizeOfInitializedData
// by the change in the section's raw size.
const uint32_t ScnInitializedData = 0x40;
// Directory entries visited in one tree, whatever points where: bounds the work a hostile tree
// whose entries share subdirectories can cause.
const size_t MaxVisitedEntries = 4 * MaxResources;

// Checks at <= size before subtracting, so at + n is never formed and cannot wrap. With size 100
// and at 96, n 4 fits and n 5 does not.
bool Fits(size_t size, uint64_t at, uint64_t n) { return at <= size && n <= size - at; }
// Rounds v up to a multiple of alignment, which must not be zero. AlignUp(205, 8) is 208.
uint64_t AlignUp(uint64_t v, uint32_t alignment) { return (v + alignment - 1) / alignment * alignment; }
// v & (v - 1) clears the lowest set bit, so only a single set bit leaves zero; the leading v
// excludes 0.
bool PowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

// Text ids sort before numbered ones: texts lexicographically, numbers ascending. This matches the
// directory layout EncodeResourceSection writes, named entries first and then numbered ones.
int CompareIds(const ResourceId& a, const ResourceId& b) {
  if (a.IsText() != b.IsText()) return a.IsText() ? -1 : 1;
  if (a.IsText()) return a.Text < b.Text ? -1 : a.Text == b.Text ? 0 : 1;
  return a.Number < b.Number ? -1 : a.Number == b.Number ? 0 : 1;
}

// The resource section being read: where it lies in the image, what has been visited.
struct TreeReader {
  const std::string& Image;
  const PeLayout& Layout;
  size_t Base;   // file offset of the resource directory
  size_t Limit;  // bytes of the section's raw data from Base on
  // Counts entries across the whole walk, not per directory, so the bound holds however the
  // directories share subtrees.
  size_t Visited = 0;
  // Receives the resources in tree order; ReadImageResources clears it when the walk fails.
  std::vector<ResourceEntry>* Out;
  std::string* Error;

  // Returns false so callers can write return Fail(...).
  bool Fail(const std::string& what) {
    *Error = "its resource directory is malformed: " + what;
    return false;
  }

  // The raw bytes of `rva` .. `rva` + `size`, within one section's raw data.
  bool MapRva(uint32_t rva, uint32_t size, size_t* offset) const {
    // Picks the first section whose raw data, not its virtual size, holds rva, so data lying only
    // in a zero-filled virtual tail is not mapped.
    for (const PeSection& s : Layout.Sections) {
      if (rva < s.VirtualAddress || rva - s.VirtualAddress >= s.SizeOfRawData) continue;
      uint32_t into = rva - s.VirtualAddress;
      // The whole range must lie in the section's raw data and then in the image's actual bytes,
      // since PointerToRawData may point past the end of a cut file.
      if (size > s.SizeOfRawData - into) return false;
      uint64_t at = uint64_t(s.PointerToRawData) + into;
      if (!Fits(Image.size(), at, size)) return false;
      *offset = size_t(at);
      return true;
    }
    return false;
  }

  // offset is relative to the resource directory. A name is a 16-bit count of UTF-16 units
  // followed by the units, with no terminator.
  bool ReadName(uint32_t offset, ResourceId* id) {
    if (!Fits(Limit, offset, 2)) return Fail("a name lies outside the section");
    uint32_t length = U16(Image, Base + offset);
    if (length == 0) return Fail("an empty name");
    // Computed in 64 bits: a count of 65535 needs 131070 bytes after the count field.
    if (!Fits(Limit, uint64_t(offset) + 2, uint64_t(length) * 2))
      return Fail("a name runs past the section");
    // Resets the id so it carries only the name read here.
    id->Number = 0;
    id->Text.clear();
    for (uint32_t i = 0; i < length; ++i)
      id->Text.push_back(char16_t(U16(Image, Base + offset + 2 + 2 * i)));
    return true;
  }

  // Reads the directory at `offset` of tree level `level` (0 types, 1 names, 2 languages).
  bool ReadDirectory(uint32_t offset, int level, ResourceEntry* path) {
    if (!Fits(Limit, offset, 16)) return Fail("a directory lies outside the section");
    uint32_t count = U16(Image, Base + offset + 12) + U16(Image, Base + offset + 14);
    if (!Fits(Limit, uint64_t(offset) + 16, uint64_t(count) * 8))
      return Fail("a directory's entries run past the section");
    for (uint32_t i = 0; i < count; ++i) {
      // Recursion is at most three levels deep because level only grows, but many entries may
      // point at one subdirectory, which multiplies the work. This running count caps it.
      if (++Visited > MaxVisitedEntries) return Fail("too many directory entries");
      size_t entry = Base + offset + 16 + 8 * size_t(i);
      uint32_t name = U32(Image, entry), target = U32(Image, entry + 4);
      ResourceId id;
      // With the high bit set, the low 31 bits are the offset of a name string; otherwise the
      // value is the id itself, and ResourceId's Number holds only 16 bits.
      if (name & 0x80000000u) {
        if (level == 2) return Fail("a language given by name");
        if (!ReadName(name & 0x7FFFFFFFu, &id)) return false;
      } else {
        if (name > 0xFFFF) return Fail("an identifier above 65535");
        id.Number = uint16_t(name);
      }
      bool subdirectory = (target & 0x80000000u) != 0;
      // Levels 0 and 1 must point at subdirectories (high bit set), and level 2 at data entries.
      if (subdirectory != (level < 2))
        return Fail(level < 2 ? "data where a directory belongs" : "a directory below a language");
      // path is shared through the recursion. Each level overwrites only its own field before
      // descending, so a sibling's later entry replaces the stale type or name.
      if (level == 0) path->Type = id;
      if (level == 1) path->Name = id;
      if (level < 2) {
        if (!ReadDirectory(target & 0x7FFFFFFFu, level + 1, path)) return false;
        continue;
      }
      path->Language = id.Number;
      // A data entry holds an RVA, size, code page and reserved word. Its RVA is an image address,
      // not an offset from Base, so it is mapped through the section table.
      if (!Fits(Limit, target, 16)) return Fail("a data entry lies outside the section");
      uint32_t rva = U32(Image, Base + target), size = U32(Image, Base + target + 4);
      size_t at = 0;
      if (!MapRva(rva, size, &at)) return Fail("data of type " + DescribeId(path->Type) +
                                               " lies outside the image's raw data");
      // Checked before the push, so Out never holds more than MaxResources entries.
      if (Out->size() >= MaxResources) return Fail("more than 65536 resources");
      path->CodePage = U32(Image, Base + target + 8);
      path->Data.assign(Image, at, size);
      Out->push_back(*path);
    }
    return true;
  }
};

}  // namespace

ResourceId NumberId(uint16_t number) {
  ResourceId id;
  id.Number = number;
  return id;
}

std::string DescribeId(const ResourceId& id) {
  if (!id.IsText()) return std::to_string(id.Number);
  std::string text = "\"";
  for (char16_t c : id.Text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      text.push_back(char(c));
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04X", unsigned(c));
      text += code;
    }
  }
  return text + "\"";
}

// Orders by type, then name, then language.
bool ResourceLess(const ResourceEntry& a, const ResourceEntry& b) {
  int c = CompareIds(a.Type, b.Type);
  if (c == 0) c = CompareIds(a.Name, b.Name);
  if (c == 0) return a.Language < b.Language;
  return c < 0;
}

void SortResources(std::vector<ResourceEntry>* resources) {
  // A stable sort keeps entries with equal keys in input order and puts them side by side for the
  // duplicate check in EncodeResourceSection.
  std::stable_sort(resources->begin(), resources->end(), ResourceLess);
}

// Replaces the entry with the same type, name and language in place, or appends it, so a list free
// of duplicates stays free of them.
void PutResource(std::vector<ResourceEntry>* resources, ResourceEntry entry) {
  for (ResourceEntry& r : *resources) {
    if (r.Type == entry.Type && r.Name == entry.Name && r.Language == entry.Language) {
      r = std::move(entry);
      return;
    }
  }
  resources->push_back(std::move(entry));
}

// Takes the list by value so it can sort its own copy. rva is where the section will be loaded,
// and is needed for the data entries' addresses.
bool EncodeResourceSection(std::vector<ResourceEntry> resources, uint32_t rva, std::string* section,
                           std::string* error) {
  SortResources(&resources);
  if (resources.size() > MaxResources) {
    *error = "would have more than 65536 resources";
    return false;
  }
  for (size_t i = 1; i < resources.size(); ++i) {
    const ResourceEntry &a = resources[i - 1], &b = resources[i];
    if (a.Type == b.Type && a.Name == b.Name && a.Language == b.Language) {
      *error = "would have two resources of type " + DescribeId(a.Type) + ", name " + DescribeId(a.Name) +
               " and language " + std::to_string(a.Language);
      return false;
    }
  }

  // The tree, breadth first: the type directory, one name directory per type, one language
  // directory per name; then the names' strings, the data entries and the data, each piece of
  // data on an 8-byte boundary.
  struct Node {
    size_t First, End;  // resources[First, End) share this type (and name, below the types)
  };
  std::vector<Node> types, names;
  // After sorting, each type's resources are one run, and within it each name's are one run. names
  // therefore holds each type's names contiguously, in type order.
  for (size_t i = 0; i < resources.size();) {
    size_t j = i;
    while (j < resources.size() && resources[j].Type == resources[i].Type) ++j;
    types.push_back({i, j});
    for (size_t k = i; k < j;) {
      size_t m = k;
      while (m < j && resources[m].Name == resources[k].Name) ++m;
      names.push_back({k, m});
      k = m;
    }
    i = j;
  }
  // Root directory with 8 bytes per type; then per type a 16-byte name directory plus 8 per name;
  // then per name a 16-byte language directory plus 8 per resource. For 2 types, 3 names and 4
  // resources: 32, then 88, then 168.
  uint64_t size = 16 + 8 * uint64_t(types.size());
  size += 16 * uint64_t(types.size()) + 8 * uint64_t(names.size());
  size += 16 * uint64_t(names.size()) + 8 * uint64_t(resources.size());
  uint64_t stringsAt = size;
  // Each text id takes a 2-byte count plus 2 bytes per unit. They are counted per node, the same
  // order in which nameField later appends them.
  for (const Node& t : types)
    if (resources[t.First].Type.IsText()) size += 2 + 2 * uint64_t(resources[t.First].Type.Text.size());
  for (const Node& n : names)
    if (resources[n.First].Name.IsText()) size += 2 + 2 * uint64_t(resources[n.First].Name.Text.size());
  // Aligned so the 16-byte data entries, and the data after them, start on 8-byte boundaries.
  size = AlignUp(size, 8);
  uint64_t entriesAt = size;
  size += 16 * uint64_t(resources.size());
  uint64_t dataAt = size;
  // Stops summing once past the limit; the check below then refuses.
  for (const ResourceEntry& r : resources) {
    size = AlignUp(size, 8) + r.Data.size();
    if (size > MaxResourceSectionSize) break;
  }
  // Also keeps every address written into the data entries within 31 bits.
  if (size > MaxResourceSectionSize || uint64_t(rva) + size > 0x7FFFFFFF) {
    *error = "would have more than 256 MiB of resources";
    return false;
  }

  std::string& out = *section;
  out.clear();
  out.reserve(size_t(size));
  uint32_t strings = uint32_t(stringsAt);
  std::string stringBytes;
  // A number is written as itself. A text is appended to stringBytes, and the field becomes the
  // string's offset in the section with the high bit set.
  auto nameField = [&](const ResourceId& id) -> uint32_t {
    if (!id.IsText()) return id.Number;
    uint32_t at = strings + uint32_t(stringBytes.size());
    Append16(&stringBytes, uint32_t(id.Text.size()));
    for (char16_t c : id.Text) Append16(&stringBytes, c);
    return at | 0x80000000u;
  };
  // Characteristics, time stamp and version are written as zero, followed by the two entry counts.
  auto directory = [&](size_t named, size_t numbered) {
    Append32(&out, 0);  // Characteristics
    Append32(&out, 0);  // TimeDateStamp
    Append32(&out, 0);  // MajorVersion, MinorVersion
    Append16(&out, uint32_t(named));
    Append16(&out, uint32_t(numbered));
  };
  auto countNamed = [](size_t n, auto isText) {
    size_t named = 0;
    for (size_t i = 0; i < n; ++i) named += isText(i) ? 1 : 0;
    return named;
  };

  // Where each level's directories start.
  uint32_t nameDirs = 16 + 8 * uint32_t(types.size());
  uint32_t languageDirs = nameDirs + 16 * uint32_t(types.size()) + 8 * uint32_t(names.size());

  // Sorting put text types first, so the named entries come first, as the counts declare.
  size_t namedTypes = countNamed(types.size(), [&](size_t i) { return resources[types[i].First].Type.IsText(); });
  directory(namedTypes, types.size() - namedTypes);
  uint32_t at = nameDirs;
  size_t nameIndex = 0;
  // Root entries. Each points at its type's name directory; at then advances by that directory's
  // size, 16 plus 8 per name in the type.
  for (const Node& t : types) {
    Append32(&out, nameField(resources[t.First].Type));
    Append32(&out, at | 0x80000000u);
    size_t count = 0;
    // Counts the names whose run starts inside this type's run.
    for (size_t k = nameIndex; k < names.size() && names[k].First < t.End; ++k) ++count;
    at += 16 + 8 * uint32_t(count);
    nameIndex += count;
  }
  at = languageDirs;
  nameIndex = 0;
  // Second pass writes each type's name directory. Its entries point at language directories in
  // the same names order that the last loop writes them.
  for (const Node& t : types) {
    size_t first = nameIndex;
    while (nameIndex < names.size() && names[nameIndex].First < t.End) ++nameIndex;
    size_t named = 0;
    for (size_t k = first; k < nameIndex; ++k) named += resources[names[k].First].Name.IsText() ? 1 : 0;
    directory(named, nameIndex - first - named);
    for (size_t k = first; k < nameIndex; ++k) {
      Append32(&out, nameField(resources[names[k].First].Name));
      Append32(&out, at | 0x80000000u);
      at += 16 + 8 * uint32_t(names[k].End - names[k].First);
    }
  }
  for (const Node& n : names) {
    // Language ids are numbers, so every entry is numbered. Entry i points without the high bit at
    // its data entry, entriesAt + 16 * i, which marks it as a leaf.
    directory(0, n.End - n.First);
    for (size_t i = n.First; i < n.End; ++i) {
      Append32(&out, resources[i].Language);
      Append32(&out, uint32_t(entriesAt + 16 * i));
    }
  }
  // At this point out holds exactly stringsAt bytes, so the strings land where nameField said they
  // would.
  out += stringBytes;
  out.resize(size_t(entriesAt), '\0');
  // Must apply the same 8-byte alignment as the copy loop below. With dataAt 200, a 5-byte first
  // resource sits at 200 and the next at AlignUp(205, 8) = 208.
  uint64_t data = dataAt;
  for (const ResourceEntry& r : resources) {
    data = AlignUp(data, 8);
    Append32(&out, uint32_t(rva + data));
    Append32(&out, uint32_t(r.Data.size()));
    Append32(&out, r.CodePage);
    Append32(&out, 0);
    data += r.Data.size();
  }
  // out.size() equals dataAt here, so the padding reproduces the offsets written into the data
  // entries.
  for (const ResourceEntry& r : resources) {
    out.resize(size_t(AlignUp(out.size(), 8)), '\0');
    out += r.Data;
  }
  return true;
}

// An index at or beyond the count reads as 0, which callers take as no directory. Each directory
// is an RVA followed by a size.
uint32_t PeLayout::DirectoryRva(unsigned index, const std::string& image) const {
  return index < DirectoryCount ? U32(image, OptionalHeader + OptDirectories + 8 * index) : 0;
}

uint32_t PeLayout::DirectorySize(unsigned index, const std::string& image) const {
  return index < DirectoryCount ? U32(image, OptionalHeader + OptDirectories + 8 * index + 4) : 0;
}

// Follows the MZ header's offset at 60 to "PE\0\0". The 20-byte file header that follows gives the
// section count at +6 and the optional header size at +20.
bool ReadPeLayout(const std::string& image, PeLayout* layout, std::string* error) {
  *layout = PeLayout();
  if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') {
    *error = "is not a PE image (no MZ header)";
    return false;
  }
  uint32_t header = U32(image, 60);
  if (!Fits(image.size(), header, 24) || image.compare(header, 4, std::string("PE\0\0", 4)) != 0) {
    *error = "is not a PE image (no PE signature)";
    return false;
  }
  uint32_t sections = U16(image, header + 6), optionalSize = U16(image, header + 20);
  uint32_t optional = header + 24;
  if (optionalSize < OptDirectories || !Fits(image.size(), optional, optionalSize) ||
      U16(image, optional + OptMagic) != Pe32Magic) {
    *error = "is not a PE32 image (no 32-bit optional header)";
    return false;
  }
  layout->Header = header;
  layout->OptionalHeader = optional;
  // Capped at 16 and at the entries that actually fit in the declared optional header size, so
  // directory reads stay inside it.
  layout->DirectoryCount = std::min<uint32_t>(U32(image, optional + OptDirectoryCount), 16);
  layout->DirectoryCount = std::min<uint32_t>(layout->DirectoryCount, (optionalSize - OptDirectories) / 8);
  layout->SectionAlignment = U32(image, optional + OptSectionAlignment);
  layout->FileAlignment = U32(image, optional + OptFileAlignment);
  layout->SectionTable = optional + optionalSize;
  // Multiplied in 64 bits so a large section count cannot wrap.
  if (!Fits(image.size(), layout->SectionTable, uint64_t(sections) * SectionHeaderSize)) {
    *error = "is cut short inside its section table";
    return false;
  }
  for (uint32_t i = 0; i < sections; ++i) {
    size_t at = layout->SectionTable + SectionHeaderSize * i;
    PeSection s;
    std::memcpy(s.Name, image.data() + at, 8);
    // Section names fill eight bytes with no terminator, so one is added after them.
    s.Name[8] = 0;
    s.VirtualSize = U32(image, at + 8);
    s.VirtualAddress = U32(image, at + 12);
    s.SizeOfRawData = U32(image, at + 16);
    s.PointerToRawData = U32(image, at + 20);
    s.Characteristics = U32(image, at + 36);
    layout->Sections.push_back(s);
  }
  return true;
}

bool ReadImageResources(const std::string& image, std::vector<ResourceEntry>* resources,
                        std::string* error) {
  resources->clear();
  PeLayout layout;
  if (!ReadPeLayout(image, &layout, error)) return false;
  uint32_t rva = layout.DirectoryRva(DirectoryResource, image);
  // An image with no resource directory yields an empty list and succeeds.
  if (rva == 0) return true;
  for (const PeSection& s : layout.Sections) {
    if (rva < s.VirtualAddress || rva - s.VirtualAddress >= s.SizeOfRawData) continue;
    uint64_t base = uint64_t(s.PointerToRawData) + (rva - s.VirtualAddress);
    // Limit is clipped to the image's size, so every read the tree walk makes stays inside the
    // string even when the file is cut short.
    uint64_t end = std::min<uint64_t>(uint64_t(s.PointerToRawData) + s.SizeOfRawData, image.size());
    if (base >= end) break;
    TreeReader reader{image, layout, size_t(base), size_t(end - base), 0, resources, error};
    ResourceEntry path;
    if (!reader.ReadDirectory(0, 0, &path)) {
      resources->clear();
      return false;
    }
    return true;
  }
  *error = "has its resource directory outside the raw data of its sections";
  return false;
}

bool ReplaceImageResources(std::string* image, const std::vector<ResourceEntry>& resources,
                           std::string* error) {
  PeLayout layout;
  if (!ReadPeLayout(*image, &layout, error)) return false;
  const std::string& old = *image;
  // AlignUp needs nonzero alignments, and the new layout relies on these being valid.
  if (!PowerOfTwo(layout.FileAlignment) || !PowerOfTwo(layout.SectionAlignment) ||
      layout.SectionAlignment < layout.FileAlignment) {
    *error = "has section or file alignments that are not powers of two";
    return false;
  }
  // The resource section must begin exactly at the resource directory; with no directory, s stays
  // at the end and the call is refused.
  uint32_t rsrcRva = layout.DirectoryRva(DirectoryResource, old);
  size_t s = layout.Sections.size();
  for (size_t i = 0; i < layout.Sections.size(); ++i)
    if (rsrcRva != 0 && layout.Sections[i].VirtualAddress == rsrcRva) s = i;
  if (s == layout.Sections.size()) {
    *error = "has no resource section (a section that starts with the resource directory)";
    return false;
  }
  const PeSection rsrc = layout.Sections[s];
  uint32_t relocRva = layout.DirectoryRva(DirectoryRelocation, old);
  uint32_t relocSize = layout.DirectorySize(DirectoryRelocation, old);
  uint64_t rawEnd = uint64_t(rsrc.PointerToRawData) + rsrc.SizeOfRawData;
  // The resource raw data must lie within the file and behind the headers, whose bytes are copied
  // unchanged.
  if (rawEnd > old.size() || rsrc.PointerToRawData < U32(old, layout.OptionalHeader + OptSizeOfHeaders)) {
    *error = "has a resource section whose raw data lies outside the file";
    return false;
  }
  // At most one section may follow the resource section: the one starting at the base relocations
  // and holding them. Only that one can be shifted.
  for (size_t i = s + 1; i < layout.Sections.size(); ++i) {
    const PeSection& later = layout.Sections[i];
    if (i != s + 1 || relocRva == 0 || later.VirtualAddress != relocRva ||
        relocSize > later.VirtualSize || later.VirtualAddress < rsrc.VirtualAddress) {
      *error = std::string("has the section ") + later.Name +
               " behind its resource section, which cannot be moved (only the base relocations can)";
      return false;
    }
    if (later.SizeOfRawData && (later.PointerToRawData < rawEnd ||
                                uint64_t(later.PointerToRawData) + later.SizeOfRawData > old.size())) {
      *error = "has its base relocations before its resource section's raw data or outside the file";
      return false;
    }
  }
  // Nothing else may point into what moves or changes: no other data directory, no relocation.
  for (unsigned d = 0; d < layout.DirectoryCount; ++d) {
    uint32_t at = layout.DirectoryRva(d, old);
    if (d == DirectoryResource || d == DirectoryRelocation || d == DirectorySecurity || at == 0) continue;
    if (at >= rsrc.VirtualAddress) {
      *error = "has data directory " + std::to_string(d) + " in or behind its resource section";
      return false;
    }
  }
  if (relocRva != 0) {
    size_t relocAt = 0;
    const PeSection* holder = nullptr;
    for (const PeSection& sec : layout.Sections)
      if (relocRva >= sec.VirtualAddress && relocRva - sec.VirtualAddress < sec.SizeOfRawData) holder = &sec;
    if (!holder || relocSize > holder->SizeOfRawData - (relocRva - holder->VirtualAddress) ||
        uint64_t(holder->PointerToRawData) + holder->SizeOfRawData > old.size()) {
      *error = "has base relocations outside its raw data";
      return false;
    }
    relocAt = holder->PointerToRawData + (relocRva - holder->VirtualAddress);
    // A relocation block is a page RVA and block size, then 16-bit entries: type in the top 4
    // bits, offset in the low 12; type 0 is padding. With page 0x3000 and resources at 0x4000,
    // offset 0xFFC passes (ends at 0x4000) but 0xFFD is refused.
    for (size_t block = 0; block + 8 <= relocSize;) {
      uint32_t page = U32(old, relocAt + block), blockSize = U32(old, relocAt + block + 4);
      if (blockSize < 8 || blockSize > relocSize - block) {
        *error = "has malformed base relocations";
        return false;
      }
      for (size_t e = 8; e + 2 <= blockSize; e += 2) {
        uint32_t fix = U16(old, relocAt + block + e);
        if ((fix >> 12) != 0 && uint64_t(page) + (fix & 0xFFF) + 4 > rsrc.VirtualAddress) {
          *error = "has base relocations in or behind its resource section";
          return false;
        }
      }
      block += blockSize;
    }
  }

  std::string section;
  if (!EncodeResourceSection(resources, rsrc.VirtualAddress, &section, error)) return false;
  // The virtual size is the exact byte count; the raw size is rounded to FileAlignment.
  uint32_t newVirtual = uint32_t(section.size());
  uint64_t newRaw = AlignUp(section.size(), layout.FileAlignment);
  uint32_t oldVirtual = rsrc.VirtualSize ? rsrc.VirtualSize : rsrc.SizeOfRawData;
  // The shift of later sections is the change in the aligned end. With VA 0x4000, alignment 0x1000
  // and a size growing from 0x1200 to 0x2100, the end moves from 0x6000 to 0x7000, a delta of
  // 0x1000.
  int64_t vaDelta = int64_t(AlignUp(uint64_t(rsrc.VirtualAddress) + newVirtual, layout.SectionAlignment)) -
                    int64_t(AlignUp(uint64_t(rsrc.VirtualAddress) + oldVirtual, layout.SectionAlignment));
  int64_t rawDelta = int64_t(newRaw) - int64_t(rsrc.SizeOfRawData);

  // Only the bytes before the resource raw data, the new section and the later section's raw data
  // are carried over.
  std::string rebuilt = old.substr(0, rsrc.PointerToRawData);
  rebuilt += section;
  rebuilt.resize(size_t(rsrc.PointerToRawData + newRaw), '\0');
  // Section header fields: VirtualSize at +8, SizeOfRawData at +16.
  Put32(&rebuilt, layout.SectionTable + SectionHeaderSize * s + 8, newVirtual);
  Put32(&rebuilt, layout.SectionTable + SectionHeaderSize * s + 16, uint32_t(newRaw));
  uint64_t imageEnd = AlignUp(uint64_t(rsrc.VirtualAddress) + newVirtual, layout.SectionAlignment);
  for (size_t i = s + 1; i < layout.Sections.size(); ++i) {
    const PeSection& later = layout.Sections[i];
    size_t header = layout.SectionTable + SectionHeaderSize * i;
    uint64_t va = uint64_t(int64_t(later.VirtualAddress) + vaDelta);
    Put32(&rebuilt, header + 12, uint32_t(va));
    if (later.SizeOfRawData) {
      // The later section's raw data is appended where the padded resource data ends, and its
      // header is pointed there.
      Put32(&rebuilt, header + 20, uint32_t(rebuilt.size()));
      rebuilt.append(old, later.PointerToRawData, later.SizeOfRawData);
    }
    uint32_t span = later.VirtualSize ? later.VirtualSize : later.SizeOfRawData;
    imageEnd = std::max(imageEnd, AlignUp(va + span, layout.SectionAlignment));
  }
  if (imageEnd > 0x7FFFFFFF || rebuilt.size() > 0x7FFFFFFF) {
    *error = "would grow beyond 2 GiB";
    return false;
  }
  uint32_t directories = layout.OptionalHeader + OptDirectories;
  Put32(&rebuilt, directories + 8 * DirectoryResource, rsrc.VirtualAddress);
  Put32(&rebuilt, directories + 8 * DirectoryResource + 4, newVirtual);
  // The relocation directory moves with the section that holds it.
  if (relocRva != 0 && s + 1 < layout.Sections.size())
    Put32(&rebuilt, directories + 8 * DirectoryRelocation, uint32_t(int64_t(relocRva) + vaDelta));
  // Sections in front of the resource section keep their addresses; SizeOfImage spans them all.
  for (size_t i = 0; i < s; ++i) {
    const PeSection& before = layout.Sections[i];
    uint32_t span = before.VirtualSize ? before.VirtualSize : before.SizeOfRawData;
    imageEnd = std::max(imageEnd, AlignUp(uint64_t(before.VirtualAddress) + span, layout.SectionAlignment));
  }
  Put32(&rebuilt, layout.OptionalHeader + OptSizeOfImage, uint32_t(imageEnd));
  if (rsrc.Characteristics & ScnInitializedData) {
    uint32_t initialized = U32(old, layout.OptionalHeader + OptSizeOfInitializedData);
    Put32(&rebuilt, layout.OptionalHeader + OptSizeOfInitializedData,
          uint32_t(int64_t(initialized) + rawDelta));
  }
  *image = std::move(rebuilt);
  return true;
}

// Sums the bytes as little-endian 16-bit words across calls of any length. A byte left over at an
// odd length_ is added as a low byte, and the next call adds its first byte as that word's high
// byte.
void PeChecksum::Add(const void* bytes, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  if (n && (length_ & 1)) {
    sum_ += uint64_t(*p++) << 8;
    --n;
    ++length_;
  }
  size_t pairs = n / 2;
  uint64_t sum = 0;
  for (size_t i = 0; i < pairs; ++i) sum += uint32_t(p[2 * i]) | uint32_t(p[2 * i + 1]) << 8;
  sum_ += sum;
  length_ += 2 * pairs;
  if (n & 1) {
    sum_ += p[n - 1];
    ++length_;
  }
}

uint32_t PeChecksum::Finish() const {
  uint64_t sum = sum_;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return uint32_t(sum + length_);
}
