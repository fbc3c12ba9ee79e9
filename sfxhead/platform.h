// The platform seam: every file, directory and display operation that the archive logic needs.
// The head installs the Win32 table (platform_win32.cpp); tests and the fuzzer install their
// own, in memory or with faults injected. Nothing outside the *_win32.cpp files calls Win32.
//
// Every operation that can fail returns a Win32 error code, 0 meaning success. A failure is never
// reported as 0: operations that fail without a system code pick one (see the constants below).
#ifndef SFXHEAD_PLATFORM_H
#define SFXHEAD_PLATFORM_H

#include <stdint.h>

typedef uintptr_t FileRef;    // an open file; 0 is never a valid one
typedef uintptr_t SearchRef;  // an open directory listing

// Win32 codes the program reports itself.
const uint32_t ErrorPathNotFound = 3;         // ERROR_PATH_NOT_FOUND
const uint32_t ErrorNotEnoughMemory = 8;      // ERROR_NOT_ENOUGH_MEMORY
const uint32_t ErrorWriteFault = 29;          // ERROR_WRITE_FAULT: a write stored fewer bytes
const uint32_t ErrorHandleEof = 38;           // ERROR_HANDLE_EOF: a read delivered fewer bytes
const uint32_t ErrorFileExists = 80;          // ERROR_FILE_EXISTS
const uint32_t ErrorDiskFull = 112;           // ERROR_DISK_FULL
const uint32_t ErrorBadExeFormat = 193;       // ERROR_BAD_EXE_FORMAT
const uint32_t ErrorAlreadyExists = 183;      // ERROR_ALREADY_EXISTS
const uint32_t ErrorFilenameExcedRange = 206; // ERROR_FILENAME_EXCED_RANGE
const uint32_t InvalidAttributes = 0xFFFFFFFFu;
const uint32_t AttributeReadOnly = 0x1;
const uint32_t AttributeHidden = 0x2;
const uint32_t AttributeSystem = 0x4;
const uint32_t AttributeVolumeLabel = 0x8;
const uint32_t AttributeDirectory = 0x10;
const uint32_t AttributeReparsePoint = 0x400;  // a link: symbolic link, junction, mount point

// Longest path the ANSI file calls take, without the terminating zero.
const int32_t MaxPathChars = 259;

// One entry of a directory listing: a name of at most MaxPathChars characters, NUL-terminated.
struct FoundEntry {
  uint32_t Attributes;
  char Name[MaxPathChars + 1];
};

struct PlatformOps {
  // Reads exactly n bytes at the current position; fewer is a failure.
  uint32_t (*Read)(FileRef file, void* buffer, int32_t n);
  // Absolute position from the start of the file. A position past the end is not a failure.
  uint32_t (*SetPos)(FileRef file, int32_t position);
  uint32_t (*GetPos)(FileRef file, int32_t* position);
  uint32_t (*GetSize)(FileRef file, int32_t* size);

  // Creates an output file for reading and writing. Without replace the name must be free: an
  // existing name of any kind (file, folder, link) fails with ErrorFileExists or
  // ErrorAlreadyExists. With replace an existing file of that name is emptied and reused.
  uint32_t (*Create)(const char* path, bool replace, FileRef* file);
  // Writes exactly n bytes; fewer is a failure.
  uint32_t (*Write)(FileRef file, const void* buffer, int32_t n);
  uint32_t (*Close)(FileRef file);
  // Best effort: the last-write time from a packed local MS-DOS date-time.
  void (*SetTime)(FileRef file, uint32_t dosDateTime);
  // Best effort. Follows a link at the end of the path: it changes the link's target.
  void (*SetAttributes)(const char* path, uint32_t attributes);
  // InvalidAttributes when the path does not exist or cannot be queried. A link at the end of the
  // path is not followed: its own attributes come back, AttributeReparsePoint among them.
  uint32_t (*GetAttributes)(const char* path);
  // Creates one directory (its parent must exist); false on any failure.
  bool (*MakeDirectory)(const char* path);
  // Creates one directory (its parent must exist) whose access list, inherited by everything
  // made in it, grants access to the current user, SYSTEM and the Administrators only. Returns
  // 0, or the code: ErrorAlreadyExists when the name is taken by anything, a link included.
  uint32_t (*MakePrivateDirectory)(const char* path);
  // Best effort; true when it went. Neither follows a link at the end of the path: the link
  // itself is what goes.
  bool (*RemoveFile)(const char* path);
  bool (*RemoveEmptyDirectory)(const char* path);
  // A directory listing by pattern ("folder\*.*"): the first entry, or false when there is none
  // or the folder cannot be read (nothing to end then); the next, or false at the end; the end.
  bool (*FindFirstEntry)(const char* pattern, SearchRef* search, FoundEntry* entry);
  bool (*FindNextEntry)(SearchRef search, FoundEntry* entry);
  void (*EndFind)(SearchRef search);

  // True for the first byte of a double-byte character in the system's ANSI code page.
  bool (*IsLeadByte)(uint8_t byte);

  // Progress display (may be no-ops).
  void (*PumpMessages)();
  void (*RefreshProgress)();
};

// The table in force; the head sets it at start-up.
extern const PlatformOps* Platform;

#endif
