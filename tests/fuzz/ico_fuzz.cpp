// libFuzzer target: the .ico reader over hostile bytes, and the group icon the builder makes of
// what it accepts: every accepted image lies inside the file, and the resources that --icon adds
// name exactly those images, which `sfxbuild list` reads back with their sizes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "identity.h"
#include "resource_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<IconImage> images;
  std::string error;
  if (!ReadIcoFile(bytes, &images, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (images.empty()) std::abort();
  for (const IconImage& image : images)
    if (image.Data.size() > size || (!image.Data.empty() && bytes.find(image.Data) == std::string::npos))
      std::abort();
  IdentityOptions options;
  options.HaveIcon = true;
  options.Icon = images;
  std::vector<ResourceEntry> resources;
  if (!ApplyIdentity(options, &resources, &error)) std::abort();
  Identity identity = ReadIdentity(resources);
  if (identity.Icons.size() != images.size() || resources.size() != images.size() + 1) std::abort();
  for (size_t i = 0; i < images.size(); ++i) {
    if (resources[i].Data != images[i].Data) std::abort();
    if (identity.Icons[i].Width != IconPixels(images[i].Width) ||
        identity.Icons[i].Height != IconPixels(images[i].Height))
      std::abort();
  }
  return 0;
}
