// An in-memory platform for the archive walk and the head's portable logic: one host file (bytes
// and a position) and an output file system (files and directories by path), with a count and a
// log of every call and faults injected on demand. The host file's close (the walk's, after a
// whole extraction) is logged with an empty path; a second close of it is a misuse.
//
// MemFileSystem, MemProgress and MemHost give the file system, progress sink and host file that
// act on one MemPlatform; they keep its address, so the platform may be assigned afresh
// (mem = MemPlatform()) and they still act on it.
//
// Output paths are kept as given, except that "/" is read as "\" (it separates on Windows too)
// and a run of separators as one;
// names are compared case-sensitively. A directory is known by its path without a trailing
// backslash; a drive is a directory like any other ("C:").
//
// Links stand where a folder or file could: a path that goes through a link goes on at its
// target, as on Windows. Calls that name a link itself as the last part of their path act as
// Windows does: GetAttributes reports the link (AttributeReparsePoint), RemoveFile removes a file
// link and RemoveEmptyDirectory a folder link; SetAttributes, Create and listings follow it.
#ifndef TESTS_SUPPORT_MEM_PLATFORM_H
#define TESTS_SUPPORT_MEM_PLATFORM_H

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "file_system.h"

enum class MemOp : uint8_t {
  Read, SetPos, GetPos, GetSize, Create, Write, Close, SetTime, SetAttributes, GetAttributes,
  MakeDirectory, IsLeadByte, PumpMessages, RefreshProgress, MakePrivateDirectory, RemoveFile,
  RemoveEmptyDirectory, FindFirstEntry, FindNextEntry, EndFind, Count
};

// The host file's handle; output files get handles from 100 on.
const uintptr_t MemHostFile = 1;

// Codes the in-memory file system gives for its own refusals.
const uint32_t MemErrorAccessDenied = 5;   // a directory, or a read-only/hidden/system file
const uint32_t MemErrorInvalidHandle = 6;  // an unknown or closed handle
const uint32_t MemErrorPathNotFound = 3;   // the parent directory does not exist
const uint32_t MemErrorInvalidName = 123;  // a file path ending in "\"
const uint32_t MemErrorSharing = 32;       // a delete of a file that is still open
const uint32_t MemErrorNotEmpty = 145;     // a folder that still holds something

struct MemFile {
  std::string Bytes;
  uint32_t Attributes = 0x20;  // what a fresh file gets
  uint32_t DosDateTime = 0;    // 0 until SetTime
  bool Open = false;
};

struct MemLink {
  std::string Target;     // a key, which need not exist
  bool Directory = true;  // a folder link (junction, folder symbolic link) or a file link
};

// One logged call. Path is the path given (a pattern for FindFirstEntry) or, for calls on an
// output handle, that file's path ("" for the host file); Size is the byte count of Read and Write, the position of
// SetPos, the value of SetTime and SetAttributes, 1 for a Create with replace; Result is the code
// returned (1 for a false MakeDirectory or FindFirstEntry).
struct MemCall {
  MemOp Op;
  std::string Path;
  int64_t Size;
  uint32_t Result;
};

struct MemFault {
  MemOp Op;
  int Nth;        // 1 for the first call of Op
  uint32_t Code;  // returned instead of doing the call; 0 with Short
  bool Short;     // Read or Write moves half the bytes and fails (ErrorHandleEof, ErrorWriteFault)
};

struct MemPlatform {
  // The host file. HostSize, when not negative, is the size reported instead of Host.size(); the
  // bytes past Host are then those of HostExtents (offset -> bytes) or zero, a sparse file.
  std::string Host;
  int64_t HostSize = -1;
  std::map<int32_t, std::string> HostExtents;
  int32_t HostPos = 0;
  int64_t HostReadEnd = 0;  // the furthest offset that any read delivered up to
  bool HostClosed = false;

  std::map<std::string, MemFile> Files;
  std::set<std::string> Directories;
  std::map<std::string, uint32_t> DirectoryAttributes;  // set ones besides AttributeDirectory
  std::map<std::string, MemLink> Links;
  std::set<uint8_t> LeadBytes;

  // Records.
  int Calls[int(MemOp::Count)] = {};
  std::vector<MemCall> Log;                  // every call but IsLeadByte, in order
  std::vector<int32_t> ReadSizes, WriteSizes;
  std::vector<std::string> CreatedFiles;     // every path a Create succeeded on, in order
  std::vector<std::string> MadeDirectories;  // every directory MakeDirectory made, in order
  std::vector<std::string> PrivateDirectories;  // every one MakePrivateDirectory made, in order
  std::vector<std::string> Removed;  // every file, folder or link removed, in order (keys reached)
  std::map<uintptr_t, std::string> OpenFiles;  // open output handles and their paths
  std::map<SearchRef, std::pair<std::vector<FoundEntry>, size_t>> Searches;  // open listings
  int Misuses = 0;  // calls with an unknown or closed handle, or on the wrong kind of file
  uintptr_t NextHandle = 100;
  SearchRef NextSearch = 1;

  std::vector<MemFault> Faults;
  std::function<void()> OnPump, OnRefresh;

  // The Nth call of op fails with code (void calls do nothing, calls with a bool result give
  // false, GetAttributes gives InvalidAttributes; PumpMessages returns the code, which stops the
  // walk).
  void FailCall(MemOp op, int nth, uint32_t code) { Faults.push_back({op, nth, code, false}); }
  // The Nth Read or Write moves half of its bytes and fails.
  void ShortCall(MemOp op, int nth) { Faults.push_back({op, nth, 0, true}); }

  int Count(MemOp op) const { return Calls[int(op)]; }
  // Adds the directory and every directory above it.
  void AddDirectoryTree(const std::string& path);
  // A link at path (its folder must exist) to target.
  void AddLink(const std::string& path, const std::string& target, bool directory = true);
  const MemFile* File(const std::string& path) const;
  // Position of the first logged call of op on path, or -1.
  int LogIndex(MemOp op, const std::string& path) const;
  // The logged calls of the given kinds, in order, one letter each: R Read, S SetPos, Q GetPos,
  // Z GetSize, C Create, W Write, X Close, T SetTime, A SetAttributes, G GetAttributes,
  // M MakeDirectory, P PumpMessages, F RefreshProgress, V MakePrivateDirectory, D RemoveFile,
  // K RemoveEmptyDirectory, N FindFirstEntry, O FindNextEntry, E EndFind.
  std::string Trace(const std::set<MemOp>& ops) const;
};

// "/" read as "\", one trailing "\" dropped: the key of a directory (with the platform's lead
// bytes, when one is given).
std::string MemDirectoryKey(const std::string& path, const MemPlatform* platform = nullptr);

// The file system of the platform (every operation, the workspace's included).
FileSystem MemFileSystem(MemPlatform* platform);
// PumpMessages and RefreshProgress of the platform.
ProgressSink MemProgress(MemPlatform* platform);
// The host file, open (its position is the platform's HostPos).
FileHandle MemHost(MemPlatform* platform);

#endif
