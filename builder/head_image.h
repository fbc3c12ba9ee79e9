// The head at the front of a package. What makes a file a head: a PE32 program for 32-bit x86,
// an executable image that is no DLL, for the Windows GUI subsystem, carrying the head marker
// (u_shared/head_marker.h) among its resources. And the one place where the copy of the head
// that starts a package is made: its certificate table entry, which would point into the
// archive, cleared; its resources rebuilt for the package's identity (pe_resources.h); its
// CheckSum field zeroed, to be set by the writer over the whole package (PeChecksum).
#ifndef BUILDER_HEAD_IMAGE_H
#define BUILDER_HEAD_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "identity.h"
#include "pe_resources.h"

// Whether `head` (its bytes up to where its sections' raw data ends) is a head. False with the
// reason in *problem, a phrase that follows the head's name ("is a DLL, not a program").
bool CheckHead(const std::string& head, std::string* problem);

// Whether `resources` hold the head marker: an RCDATA resource of the marker's id, in any
// language, whose data begins with the marker's text.
bool HasHeadMarker(const std::vector<ResourceEntry>& resources);

// Makes the package's copy of `head` (as read: up to where its sections' raw data ends): checked
// with CheckHead, the certificate table entry cleared, the identity applied to its resources
// (they stay as they are when options.Any() is false; the marker must remain), the CheckSum field
// zeroed; *checksumAt is that field's offset. False with one phrase in *error ("is a DLL...",
// "has no resource section ...") to follow the head's name.
bool BuildHeadImage(std::string* head, const IdentityOptions& options, uint32_t* checksumAt,
                    std::string* error);

#endif
