// The file operations that the archive code is given, never fetches: an open file carries a
// pointer to its methods, and a file system object carries the operations by path and a context
// of its own. The head passes its Win32 ones, the builder a native one or a sink that writes
// nothing, the tests and the fuzzer an in-memory one.
//
// Every operation that can fail returns a Win32 error code, 0 meaning success. A failure is never
// reported as 0: operations that fail without a system code pick one (see the constants below).
#ifndef U_SHARED_FILE_SYSTEM_H
#define U_SHARED_FILE_SYSTEM_H

#include <stdint.h>

// Win32 codes the program reports itself, and codes the file layers give for their own refusals.
const uint32_t ErrorInvalidFunction = 1;      // ERROR_INVALID_FUNCTION
const uint32_t ErrorPathNotFound = 3;         // ERROR_PATH_NOT_FOUND
const uint32_t ErrorAccessDenied = 5;         // ERROR_ACCESS_DENIED
const uint32_t ErrorNotEnoughMemory = 8;      // ERROR_NOT_ENOUGH_MEMORY
const uint32_t ErrorWriteFault = 29;          // ERROR_WRITE_FAULT: a write stored fewer bytes
const uint32_t ErrorHandleEof = 38;           // ERROR_HANDLE_EOF: a read delivered fewer bytes
const uint32_t ErrorFileExists = 80;          // ERROR_FILE_EXISTS
const uint32_t ErrorDiskFull = 112;           // ERROR_DISK_FULL
const uint32_t ErrorInvalidName = 123;        // ERROR_INVALID_NAME
const uint32_t ErrorNegativeSeek = 131;       // ERROR_NEGATIVE_SEEK
const uint32_t ErrorAlreadyExists = 183;      // ERROR_ALREADY_EXISTS
const uint32_t ErrorBadExeFormat = 193;       // ERROR_BAD_EXE_FORMAT
const uint32_t ErrorFilenameExcedRange = 206; // ERROR_FILENAME_EXCED_RANGE
const uint32_t InvalidAttributes = 0xFFFFFFFFu;
const uint32_t AttributeReadOnly = 0x1;
const uint32_t AttributeHidden = 0x2;
const uint32_t AttributeSystem = 0x4;
const uint32_t AttributeVolumeLabel = 0x8;
const uint32_t AttributeDirectory = 0x10;
const uint32_t AttributeArchive = 0x20;
const uint32_t AttributeNormal = 0x80;
const uint32_t AttributeReparsePoint = 0x400;  // a link: symbolic link, junction, mount point

// Longest path the ANSI file calls take, without the terminating zero.
const int32_t MaxPathChars = 259;
// Longest folder path that CreateDirectoryA takes, as documented: MAX_PATH less 12, the room of
// an 8.3 file name. (Wine takes longer ones; Windows does not.)
const int32_t MaxFolderPathChars = 248;

struct FileMethods;

// An open file: its methods (null when nothing is open), and what the file system that opened it
// keeps for it.
struct FileHandle {
  const FileMethods* Methods;
  uintptr_t Handle;
  void* Context;
};

// Positions and sizes are signed 32-bit: the files read here are below 2 GiB.
struct FileMethods {
  // Reads exactly n bytes at the current position; fewer is a failure.
  uint32_t (*Read)(FileHandle* file, void* buffer, int32_t n);
  // Writes exactly n bytes; fewer is a failure.
  uint32_t (*Write)(FileHandle* file, const void* buffer, int32_t n);
  // Absolute position from the start of the file. A position past the end is not a failure.
  uint32_t (*SetPos)(FileHandle* file, int32_t position);
  uint32_t (*GetPos)(FileHandle* file, int32_t* position);
  uint32_t (*GetSize)(FileHandle* file, int32_t* size);
  // Best effort: the last-write time from a packed local MS-DOS date-time.
  void (*SetTime)(FileHandle* file, uint32_t dosDateTime);
  // The handle is released even when the close reports a failure.
  uint32_t (*Close)(FileHandle* file);
};

typedef uintptr_t SearchRef;  // an open directory listing

// One entry of a directory listing: a name of at most MaxPathChars characters, NUL-terminated.
struct FoundEntry {
  uint32_t Attributes;
  char Name[MaxPathChars + 1];
};

// Operations by path. Paths are absolute Windows paths in the system's ANSI code page; "/"
// separates folders as "\" does.
struct FileSystem {
  void* Context;

  // What the archive walk uses.

  // Creates an output file for writing. Without replace the name must be free: an existing name
  // of any kind (file, folder, link) fails with ErrorFileExists or ErrorAlreadyExists. With
  // replace an existing file of that name is emptied and reused.
  uint32_t (*Create)(const FileSystem* fs, const char* path, bool replace, FileHandle* file);
  // Creates one directory (its parent must exist); false on any failure.
  bool (*MakeDirectory)(const FileSystem* fs, const char* path);
  // InvalidAttributes when the path does not exist or cannot be queried. A link at the end of the
  // path is not followed: its own attributes come back, AttributeReparsePoint among them.
  uint32_t (*GetAttributes)(const FileSystem* fs, const char* path);
  // Best effort. Follows a link at the end of the path: it changes the link's target.
  void (*SetAttributes)(const FileSystem* fs, const char* path, uint32_t attributes);
  // True for the first byte of a double-byte character in the system's ANSI code page.
  bool (*IsLeadByte)(const FileSystem* fs, uint8_t byte);

  // What only the head's workspace uses; null in a file system that only extracts.

  // Creates one directory (its parent must exist) whose access list, inherited by everything
  // made in it, grants access to the current user, SYSTEM and the Administrators only. Returns
  // 0, or the code: ErrorAlreadyExists when the name is taken by anything, a link included.
  uint32_t (*MakePrivateDirectory)(const FileSystem* fs, const char* path);
  // 0 when it went, or the code. Neither follows a link at the end of the path: the link itself
  // is what goes.
  uint32_t (*RemoveFile)(const FileSystem* fs, const char* path);
  uint32_t (*RemoveEmptyDirectory)(const FileSystem* fs, const char* path);
  // A directory listing by pattern ("folder\*.*"): the first entry, or false when there is none
  // or the folder cannot be read (nothing to end then); the next, or false at the end; the end.
  bool (*FindFirstEntry)(const FileSystem* fs, const char* pattern, SearchRef* search, FoundEntry* entry);
  bool (*FindNextEntry)(const FileSystem* fs, SearchRef search, FoundEntry* entry);
  void (*EndFind)(const FileSystem* fs, SearchRef search);

  // How names compare, for the walk (may be null): a character of a name (one byte, or a lead
  // byte and the byte after it) as Windows compares names, its Unicode value in upper case; 0
  // when it is no character of the code page. Null: ASCII letters folded, other bytes exact.
  uint32_t (*FoldCharacter)(const FileSystem* fs, const char* character, uint32_t length);
};

// Where the walk reports progress: after each pre-scanned entry Pump; after each copied chunk
// Refresh, then Pump. Pump returns 0 to go on; any other code ends the walk there as a failure of
// the package with that code (the output file being written is closed first), which is how a
// display that was told to stop (Ctrl+C on the console head) ends the run.
struct ProgressSink {
  void* Context;
  uint32_t (*Pump)(void* context);
  void (*Refresh)(void* context);
};

#endif
