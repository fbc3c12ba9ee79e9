// libFuzzer target: the .res reader over hostile bytes, and what the builder does with what it
// accepts. An accepted file's entries must encode into a resource section that reads back to the
// same entries, in directory order (named before numbered, each ascending), inside a PE32 image
// rebuilt around it; any difference aborts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "identity.h"
#include "pe_resources.h"
#include "resource_files.h"

namespace {

void Put(std::string* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// Headers and one empty resource section at 0x1000: the smallest image the rebuild takes.
std::string EmptyImage() {
  std::string image(0x400, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  Put(&image, 60, 64);
  image.replace(64, 4, std::string("PE\0\0", 4));
  Put(&image, 68, 0x14C | (1u << 16));  // Machine, one section
  Put(&image, 84, 224);                 // SizeOfOptionalHeader
  const size_t opt = 88;
  Put(&image, opt, 0x10B);
  Put(&image, opt + 32, 0x1000);
  Put(&image, opt + 36, 0x200);
  Put(&image, opt + 56, 0x2000);
  Put(&image, opt + 60, 0x200);
  Put(&image, opt + 92, 16);
  Put(&image, opt + 96 + 16, 0x1000);
  Put(&image, opt + 96 + 20, 16);
  const size_t section = opt + 224;
  image.replace(section, 5, ".rsrc");
  Put(&image, section + 8, 16);
  Put(&image, section + 12, 0x1000);
  Put(&image, section + 16, 0x200);
  Put(&image, section + 20, 0x200);
  Put(&image, section + 36, 0xC0000040);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<ResourceEntry> entries;
  std::string error;
  if (!ReadResFile(bytes, &entries, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  std::string image = EmptyImage();
  if (!ReplaceImageResources(&image, entries, &error)) return 0;  // too large: a refusal
  std::vector<ResourceEntry> back;
  if (!ReadImageResources(image, &back, &error)) std::abort();
  SortResources(&entries);
  if (back.size() != entries.size()) std::abort();
  for (size_t i = 0; i < back.size(); ++i) {
    const ResourceEntry &a = back[i], &b = entries[i];
    if (a.Type != b.Type || a.Name != b.Name || a.Language != b.Language || a.Data != b.Data) std::abort();
    if (i && !ResourceLess(back[i - 1], a)) std::abort();
  }
  // What `sfxbuild list` reads of it must not fail on anything.
  (void)ReadIdentity(back);
  return 0;
}
