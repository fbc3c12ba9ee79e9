// A package's identity: the corner caption of its progress window (string 65441), its icon, its
// version information and the execution level its manifest asks for; set from `sfxbuild pack`'s
// options into the head's resources, and read back from any package by `sfxbuild list`.
//
// Portable code: texts come in as UTF-16 (the native layer converts the command line), files as
// bytes.
#ifndef BUILDER_IDENTITY_H
#define BUILDER_IDENTITY_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pe_resources.h"
#include "resource_files.h"

// The string that the head shows in the corner of its progress window, and the most characters
// it loads of it (a buffer of 4096 bytes).
const uint16_t CornerCaptionId = 65441;
const size_t MaxCaptionLength = 4095;
// The language of the resources the builder makes: the head's own, English (United States).
const uint16_t IdentityLanguage = 0x0409;

struct IdentityOptions {
  bool SetCaption = false;
  std::u16string Caption;              // empty: no string 65441
  bool SetFileVersion = false, SetProductVersion = false;
  uint16_t FileVersion[4] = {}, ProductVersion[4] = {};
  std::vector<std::pair<std::u16string, std::u16string>> VersionStrings;  // in the order given
  std::string ExecutionLevel;          // "" leaves the manifest as it is
  bool HaveIcon = false;
  std::vector<IconImage> Icon;
  bool HaveResources = false;
  std::vector<ResourceEntry> Resources;  // from --resources, merged first

  bool Any() const {
    return SetCaption || SetFileVersion || SetProductVersion || !VersionStrings.empty() ||
           !ExecutionLevel.empty() || HaveIcon || HaveResources;
  }
  bool SetsVersion() const { return SetFileVersion || SetProductVersion || !VersionStrings.empty(); }
};

// "A", "A.B", "A.B.C" or "A.B.C.D", each a number of 0 to 65535; missing ones are 0.
bool ParseVersion(const std::string& text, uint16_t version[4]);
// One of asInvoker, highestAvailable, requireAdministrator.
bool KnownExecutionLevel(const std::string& level);

// UTF-8 to UTF-16; false for bytes that are not UTF-8 (or encode surrogates or values beyond
// U+10FFFF). And back, for output.
bool Utf8ToUtf16(const std::string& text, std::u16string* out);
std::string Utf16ToUtf8(const std::u16string& text);

// Applies the options to the head's resources, in this order: the entries of --resources (each
// adds to or replaces the head's entry of the same type, name and language); the version
// information, made anew from the options alone when any of them is given (replacing every
// version resource); the corner caption; the icon (group icon 1, its images numbered after the
// highest icon number there); the execution level in the manifest (resource 24, 1). False with
// *error (a phrase about the head: "has no manifest ...") when a manifest is needed and missing
// or has no requestedExecutionLevel, or a string table block to change is malformed.
bool ApplyIdentity(const IdentityOptions& options, std::vector<ResourceEntry>* resources,
                   std::string* error);

// What `sfxbuild list` shows, read back from a package's resources.
struct Identity {
  bool HaveCaption = false;
  std::u16string Caption;
  bool HaveVersion = false;
  uint16_t FileVersion[4] = {}, ProductVersion[4] = {};
  std::vector<std::pair<std::u16string, std::u16string>> VersionStrings;
  std::string ExecutionLevel;  // "" when there is no manifest or it names none
  bool HaveManifest = false;
  struct IconSize {
    uint32_t Width, Height;
    uint16_t Bits;
  };
  std::vector<IconSize> Icons;  // the images of the group icon that Explorer shows
};
// The first of each kind in directory order: string 65441, version resource (its first string
// table), the manifest 24/1, the first group icon (the one Explorer shows).
Identity ReadIdentity(const std::vector<ResourceEntry>& resources);

// The 16 strings of a string-table block (resource type 6), or false when it is malformed; and
// the block made of 16 strings.
bool DecodeStringBlock(const std::string& data, std::u16string strings[16]);
std::string EncodeStringBlock(const std::u16string strings[16]);

// A VS_VERSIONINFO resource, and the fixed versions and first string table read back.
std::string EncodeVersionInfo(const uint16_t fileVersion[4], const uint16_t productVersion[4],
                              const std::vector<std::pair<std::u16string, std::u16string>>& strings);
bool DecodeVersionInfo(const std::string& data, uint16_t fileVersion[4], uint16_t productVersion[4],
                       std::vector<std::pair<std::u16string, std::u16string>>* strings);

#endif
