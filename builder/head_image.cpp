#include "head_image.h"

#include <cstdio>
#include <vector>

#include "head_marker.h"

namespace {

const uint16_t MachineI386 = 0x14C;
const uint16_t ImageExecutable = 0x0002, ImageDll = 0x2000;  // COFF Characteristics
const uint16_t MagicPe32 = 0x10B, MagicPe32Plus = 0x20B;
const uint16_t SubsystemGui = 2, SubsystemConsole = 3;
const uint32_t ResourceDirectory = 2, CertificateDirectory = 4;
const uint32_t TypeRcData = 10;
const uint32_t Subdirectory = 0x80000000u;
// Entries of one resource directory looked at, at most: a head has a handful.
const uint32_t MaxDirectoryEntries = 4096;

struct Reader {
  FileHandle* File;
  bool At(int64_t offset, void* buffer, int32_t n) {
    return offset >= 0 && offset <= 0x7FFFFFFF - n && !File->Methods->SetPos(File, int32_t(offset)) &&
           !File->Methods->Read(File, buffer, n);
  }
  bool U16(int64_t offset, uint32_t* value) {
    uint8_t b[2];
    if (!At(offset, b, 2)) return false;
    *value = uint32_t(b[0]) | uint32_t(b[1]) << 8;
    return true;
  }
  bool U32(int64_t offset, uint32_t* value) {
    uint8_t b[4];
    if (!At(offset, b, 4)) return false;
    *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
  }
};

struct Section {
  uint32_t VirtualAddress, VirtualSize, RawSize, RawPointer;
};

// The file offset of an address in the image, inside a section's raw data; -1 when none holds it.
int64_t FileOffset(const std::vector<Section>& sections, uint32_t rva, uint32_t length) {
  for (const Section& s : sections) {
    uint32_t size = s.RawSize;
    if (rva >= s.VirtualAddress && uint64_t(rva) - s.VirtualAddress + length <= size)
      return int64_t(s.RawPointer) + (rva - s.VirtualAddress);
  }
  return -1;
}

// The entry with `id` in the resource directory at `directory` (an offset inside the resource
// section): the value of its offset field, or false.
bool FindResourceEntry(Reader* r, int64_t base, uint32_t directory, uint32_t id, uint32_t* target) {
  uint32_t named, ids;
  int64_t at = base + directory;
  if (!r->U16(at + 12, &named) || !r->U16(at + 14, &ids) || named + ids > MaxDirectoryEntries) return false;
  for (uint32_t i = 0; i < named + ids; ++i) {
    uint32_t name, offset;
    if (!r->U32(at + 16 + 8 * i, &name) || !r->U32(at + 20 + 8 * i, &offset)) return false;
    if (!(name & 0x80000000u) && name == id) {
      *target = offset;
      return true;
    }
  }
  return false;
}

// Whether the resource section holds the head marker.
bool HasMarker(Reader* r, const std::vector<Section>& sections, uint32_t rva, uint32_t size) {
  int64_t base = FileOffset(sections, rva, size < 16 ? size : 16);
  if (base < 0 || size < 16) return false;
  uint32_t type, name, language, entries;
  if (!FindResourceEntry(r, base, 0, TypeRcData, &type) || !(type & Subdirectory)) return false;
  if (!FindResourceEntry(r, base, type & ~Subdirectory, SFX_HEAD_MARKER_ID, &name) || !(name & Subdirectory))
    return false;
  // The first language's data entry.
  int64_t languages = base + (name & ~Subdirectory);
  if (!r->U16(languages + 14, &entries) || !r->U32(languages + 20, &language) || (language & Subdirectory))
    return false;
  uint32_t dataRva, dataSize, named;
  if (!r->U16(languages + 12, &named) || named + entries == 0) return false;
  if (!r->U32(base + language, &dataRva) || !r->U32(base + language + 4, &dataSize)) return false;
  const uint32_t markerLength = uint32_t(sizeof SFX_HEAD_MARKER_TEXT - 1);
  if (dataSize < markerLength) return false;
  int64_t data = FileOffset(sections, dataRva, markerLength);
  char text[sizeof SFX_HEAD_MARKER_TEXT];
  return data >= 0 && r->At(data, text, int32_t(markerLength)) &&
         std::string(text, markerLength) == SFX_HEAD_MARKER_TEXT;
}

}  // namespace

bool ReadHeadImage(FileHandle* head, HeadImage* image, std::string* problem) {
  Reader r = {head};
  *image = HeadImage();
  const char* cut = "cut short inside its PE headers";
  uint32_t mz, peOffset, signature;
  if (!r.U16(0, &mz) || mz != 0x5A4D || !r.U32(60, &peOffset) || peOffset >= 0x10000 ||
      !r.U32(peOffset, &signature) || signature != 0x4550) {
    *problem = "not a PE program";
    return false;
  }
  int64_t coff = int64_t(peOffset) + 4;
  uint32_t machine, sectionCount, optionalSize, characteristics, magic;
  if (!r.U16(coff, &machine) || !r.U16(coff + 2, &sectionCount) || !r.U16(coff + 16, &optionalSize) ||
      !r.U16(coff + 18, &characteristics)) {
    *problem = cut;
    return false;
  }
  int64_t optional = coff + 20;
  if (optionalSize < 2 || !r.U16(optional, &magic)) {
    *problem = "a PE file without an optional header, so no program";
    return false;
  }
  if (magic == MagicPe32Plus) {
    *problem = "a 64-bit (PE32+) program; the head is a 32-bit one";
    return false;
  }
  if (magic != MagicPe32 || machine != MachineI386) {
    char text[96];
    std::snprintf(text, sizeof text, "a PE file for another machine (0x%04X, optional header 0x%03X), not 32-bit x86",
                  unsigned(machine), unsigned(magic));
    *problem = text;
    return false;
  }
  if (characteristics & ImageDll) {
    *problem = "a DLL, not a program";
    return false;
  }
  if (!(characteristics & ImageExecutable)) {
    *problem = "not marked as an executable image";
    return false;
  }
  uint32_t subsystem, checksum, directories;
  if (optionalSize < 96 || !r.U16(optional + 68, &subsystem) || !r.U32(optional + 64, &checksum) ||
      !r.U32(optional + 92, &directories)) {
    *problem = cut;
    return false;
  }
  if (subsystem != SubsystemGui) {
    *problem = subsystem == SubsystemConsole ? "a console program; the head is a Windows GUI program"
                                             : "not a Windows GUI program (subsystem " + std::to_string(subsystem) + ")";
    return false;
  }
  image->ChecksumOffset = int32_t(optional + 64);
  image->Checksum = checksum;
  if (directories > (optionalSize - 96) / 8) directories = (optionalSize - 96) / 8;

  std::vector<Section> sections;
  int64_t table = optional + optionalSize;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    Section s;
    int64_t at = table + 40 * int64_t(i);
    if (!r.U32(at + 8, &s.VirtualSize) || !r.U32(at + 12, &s.VirtualAddress) || !r.U32(at + 16, &s.RawSize) ||
        !r.U32(at + 20, &s.RawPointer)) {
      *problem = cut;
      return false;
    }
    sections.push_back(s);
  }
  uint32_t resourceRva = 0, resourceSize = 0;
  if (directories > ResourceDirectory &&
      (!r.U32(optional + 96 + 8 * ResourceDirectory, &resourceRva) ||
       !r.U32(optional + 100 + 8 * ResourceDirectory, &resourceSize))) {
    *problem = cut;
    return false;
  }
  if (!HasMarker(&r, sections, resourceRva, resourceSize)) {
    *problem = "a Windows program without the head's marker (resource " + std::to_string(SFX_HEAD_MARKER_ID) +
               " of type RCDATA), so no head of this project";
    return false;
  }
  if (directories > CertificateDirectory) {
    uint32_t where = 0, size = 0;
    int32_t entry = int32_t(optional + 96 + 8 * CertificateDirectory);
    if (!r.U32(entry, &where) || !r.U32(entry + 4, &size)) {
      *problem = cut;
      return false;
    }
    if (where || size) image->CertificateEntryOffset = entry;
  }
  return true;
}

void PeChecksum::Add(const void* bytes, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < n; ++i, ++length_) {
    uint32_t b = p[i];
    if (length_ >= checksumOffset_ && length_ < checksumOffset_ + 4) b = 0;
    sum_ += (length_ & 1) ? b << 8 : b;
    // Folded every other byte, the sum never passes 32 bits.
    if (length_ & 1) sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
  }
}

uint32_t PeChecksum::Value() const {
  uint32_t sum = (sum_ & 0xFFFF) + (sum_ >> 16);
  sum = (sum & 0xFFFF) + (sum >> 16);
  return sum + uint32_t(length_);
}
