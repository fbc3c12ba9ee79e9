// What makes a file a head: a PE32 program for 32-bit x86, an executable image that is no DLL,
// for the Windows GUI subsystem, carrying the head marker (u_shared/head_marker.h) among its
// resources. And what changes in the copy of the head that starts a package: the certificate
// table entry, which would point into the archive, is cleared, and a header checksum that the
// head had is set again for the whole package.
#ifndef BUILDER_HEAD_IMAGE_H
#define BUILDER_HEAD_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_system.h"

struct HeadImage {
  int32_t ChecksumOffset = 0;        // of the optional header's CheckSum field
  uint32_t Checksum = 0;             // as the head has it; 0: none, and the package gets none
  int32_t CertificateEntryOffset = 0;  // of the certificate table's data directory entry; 0: none
};

// Reads the headers of `head` (any position). False with the reason in *problem, a phrase that
// follows "it is": the file is no head. Read failures and a file cut short are reasons too.
bool ReadHeadImage(FileHandle* head, HeadImage* image, std::string* problem);

// The PE header checksum of a file fed in pieces of any length: 16-bit little-endian words
// added with end-around carry, the CheckSum field counted as 0, plus the file's length.
class PeChecksum {
 public:
  explicit PeChecksum(int64_t checksumOffset) : checksumOffset_(checksumOffset) {}
  void Add(const void* bytes, size_t n);
  uint32_t Value() const;

 private:
  int64_t checksumOffset_;
  int64_t length_ = 0;
  uint32_t sum_ = 0;
};

#endif
