// Reading a package's identity back: the resources of the PE image in front of its archive.
#include <cerrno>
#include <cstring>

#include "messages.h"
#include "native.h"
#include "pack.h"
#include "payload_location.h"
#include "pe_resources.h"
#include "stdio_file.h"

namespace {

// Far beyond any head: a file whose sections end later is not read for its identity.
const int32_t MaxImageBytes = 256 << 20;

}  // namespace

bool ReadPackageIdentity(const std::string& file, Identity* identity, std::string* error) {
  *identity = Identity();
  FileHandle f;
  if (!OpenForReading(NativePath(file), &f)) {
    *error = "cannot open " + Quote(file) + ": " + std::strerror(errno);
    return false;
  }
  int32_t start = 0;
  uint32_t rc = f.Methods->SetPos(&f, 0);
  if (!rc) rc = FindPayloadStart(&f, &start);
  std::string image;
  if (!rc && start > 0 && start <= MaxImageBytes) {
    image.assign(size_t(start), '\0');
    rc = f.Methods->SetPos(&f, 0);
    if (!rc) rc = f.Methods->Read(&f, &image[0], start);
  }
  f.Methods->Close(&f);
  if (rc || start <= 0) {
    *error = "its PE headers cannot be read";
    return false;
  }
  if (start > MaxImageBytes) {
    *error = "its sections end beyond 256 MiB";
    return false;
  }
  std::vector<ResourceEntry> resources;
  if (!ReadImageResources(image, &resources, error)) return false;
  *identity = ReadIdentity(resources);
  return true;
}
