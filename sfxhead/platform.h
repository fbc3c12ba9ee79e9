// The platform seam: every file, directory and display operation that the archive logic needs.
// The head installs the Win32 table (platform_win32.cpp); tests and the fuzzer install their
// own, in memory or with faults injected. Nothing outside the *_win32.cpp files calls Win32.
//
// Every operation that can fail returns a Win32 error code, 0 meaning success. A failure is never
// reported as 0: operations that fail without a system code pick one (see the constants below).
#ifndef SFXHEAD_PLATFORM_H
#define SFXHEAD_PLATFORM_H

#include <stdint.h>

typedef uintptr_t FileRef;  // an open file; 0 is never a valid one

// Win32 codes the program reports itself.
const uint32_t ErrorNotEnoughMemory = 8;      // ERROR_NOT_ENOUGH_MEMORY
const uint32_t ErrorWriteFault = 29;          // ERROR_WRITE_FAULT: a write stored fewer bytes
const uint32_t ErrorHandleEof = 38;           // ERROR_HANDLE_EOF: a read delivered fewer bytes
const uint32_t ErrorDiskFull = 112;           // ERROR_DISK_FULL
const uint32_t ErrorBadExeFormat = 193;       // ERROR_BAD_EXE_FORMAT
const uint32_t ErrorFilenameExcedRange = 206; // ERROR_FILENAME_EXCED_RANGE
const uint32_t InvalidAttributes = 0xFFFFFFFFu;
const uint32_t AttributeDirectory = 0x10;

// Longest path the ANSI file calls take, without the terminating zero.
const int32_t MaxPathChars = 259;

struct PlatformOps {
  // Reads exactly n bytes at the current position; fewer is a failure.
  uint32_t (*Read)(FileRef file, void* buffer, int32_t n);
  // Absolute position from the start of the file. A position past the end is not a failure.
  uint32_t (*SetPos)(FileRef file, int32_t position);
  uint32_t (*GetPos)(FileRef file, int32_t* position);
  uint32_t (*GetSize)(FileRef file, int32_t* size);

  // Creates (or empties) an output file for reading and writing.
  uint32_t (*Create)(const char* path, FileRef* file);
  // Writes exactly n bytes; fewer is a failure.
  uint32_t (*Write)(FileRef file, const void* buffer, int32_t n);
  uint32_t (*Close)(FileRef file);
  // Best effort: the last-write time from a packed local MS-DOS date-time.
  void (*SetTime)(FileRef file, uint32_t dosDateTime);
  // Best effort.
  void (*SetAttributes)(const char* path, uint32_t attributes);
  // InvalidAttributes when the path does not exist or cannot be queried.
  uint32_t (*GetAttributes)(const char* path);
  // Creates one directory (its parent must exist); false on any failure.
  bool (*MakeDirectory)(const char* path);

  // True for the first byte of a double-byte character in the system's ANSI code page.
  bool (*IsLeadByte)(uint8_t byte);

  // Progress display (may be no-ops).
  void (*PumpMessages)();
  void (*RefreshProgress)();
};

// The table in force; the head sets it at start-up.
extern const PlatformOps* Platform;

#endif
