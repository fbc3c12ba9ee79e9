#include "head_image.h"

#include <cstdio>

#include "head_marker.h"
#include "le_bytes.h"

namespace {

const uint16_t MachineI386 = 0x14C;
const uint16_t ImageExecutable = 0x0002, ImageDll = 0x2000;  // COFF Characteristics
const uint16_t MagicPe32Plus = 0x20B;
const uint16_t SubsystemGui = 2, SubsystemConsole = 3;
const unsigned CertificateDirectory = 4;
const uint16_t TypeRcData = 10;


}  // namespace

bool HasHeadMarker(const std::vector<ResourceEntry>& resources) {
  const std::string text = SFX_HEAD_MARKER_TEXT;
  for (const ResourceEntry& r : resources)
    if (r.Type == NumberId(TypeRcData) && r.Name == NumberId(SFX_HEAD_MARKER_ID) &&
        r.Data.compare(0, text.size(), text) == 0)
      return true;
  return false;
}

bool CheckHead(const std::string& head, std::string* problem) {
  PeLayout layout;
  std::string notPe32;
  if (!ReadPeLayout(head, &layout, &notPe32)) {
    // The PE signature is there but the optional header is not PE32: say which kind it is.
    uint32_t pe = head.size() >= 64 ? U16(head, 60) | U16(head, 62) << 16 : 0;
    if (pe >= 64 && uint64_t(pe) + 26 <= head.size() && head.compare(pe, 4, std::string("PE\0\0", 4)) == 0 &&
        U16(head, pe + 24) == MagicPe32Plus) {
      *problem = "is a 64-bit (PE32+) program; the head is a 32-bit one";
      return false;
    }
    *problem = notPe32;
    return false;
  }
  uint32_t machine = U16(head, layout.Header + 4), characteristics = U16(head, layout.Header + 22);
  if (machine != MachineI386) {
    char text[80];
    std::snprintf(text, sizeof text, "is a PE file for another machine (0x%04X), not 32-bit x86", unsigned(machine));
    *problem = text;
    return false;
  }
  if (characteristics & ImageDll) {
    *problem = "is a DLL, not a program";
    return false;
  }
  if (!(characteristics & ImageExecutable)) {
    *problem = "is not marked as an executable image";
    return false;
  }
  // ReadPeLayout takes only optional headers that reach the data directories (96 bytes on).
  uint32_t subsystem = U16(head, layout.OptionalHeader + 68);
  // The windowed head and the console head (sfxhead-console.exe) are the same run built for the
  // two subsystems; the marker tells a head from any other program of either kind.
  if (subsystem != SubsystemGui && subsystem != SubsystemConsole) {
    *problem = "is neither a Windows GUI nor a console program (subsystem " + std::to_string(subsystem) + ")";
    return false;
  }
  std::vector<ResourceEntry> resources;
  std::string unreadable;
  if (!ReadImageResources(head, &resources, &unreadable)) {
    *problem = "is a Windows program whose resources cannot be read (it " + unreadable + "), so no head";
    return false;
  }
  if (!HasHeadMarker(resources)) {
    *problem = "is a Windows program without the head's marker (resource " + std::to_string(SFX_HEAD_MARKER_ID) +
               " of type RCDATA), so no head of this project";
    return false;
  }
  return true;
}

bool BuildHeadImage(std::string* head, const IdentityOptions& options, uint32_t* checksumAt,
                    std::string* error) {
  *checksumAt = 0;
  if (!CheckHead(*head, error)) return false;
  PeLayout layout;
  if (!ReadPeLayout(*head, &layout, error)) return false;
  // A signature of the head lies behind its sections and is not copied; an entry left pointing
  // into the archive would make the package look signed and broken to every signing tool.
  if (layout.DirectoryCount > CertificateDirectory)
    head->replace(layout.OptionalHeader + 96 + 8 * CertificateDirectory, 8, 8, '\0');
  if (options.Any()) {
    std::vector<ResourceEntry> resources;
    if (!ReadImageResources(*head, &resources, error)) return false;
    if (!ApplyIdentity(options, &resources, error)) return false;
    if (!HasHeadMarker(resources)) {
      *error = "would lose its marker (resource " + std::to_string(SFX_HEAD_MARKER_ID) +
               " of type RCDATA) to an entry of --resources";
      return false;
    }
    if (!ReplaceImageResources(head, resources, error)) return false;
  }
  *checksumAt = layout.ChecksumOffset();
  head->replace(*checksumAt, 4, 4, '\0');
  return true;
}
