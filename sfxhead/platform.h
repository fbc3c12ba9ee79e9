// The head's Win32 file layer: the methods of its open files and its file system object, which
// the run passes to the walk and the clean-up. platform_win32.cpp has the file and path
// operations, workspace_win32.cpp the workspace's own (private folder, removal, listings).
#ifndef SFXHEAD_PLATFORM_H
#define SFXHEAD_PLATFORM_H

#include <stdint.h>

#include "file_system.h"

extern const FileSystem Win32Files;

// Makes *file an open file of Win32Files over a Win32 file handle.
void AdoptWin32File(uintptr_t handle, FileHandle* file);

// The workspace operations of Win32Files (workspace_win32.cpp).
uint32_t Win32MakePrivateDirectory(const FileSystem* fs, const char* path);
uint32_t Win32RemoveFile(const FileSystem* fs, const char* path);
uint32_t Win32RemoveEmptyDirectory(const FileSystem* fs, const char* path);
bool Win32FindFirstEntry(const FileSystem* fs, const char* pattern, SearchRef* search, FoundEntry* entry);
bool Win32FindNextEntry(const FileSystem* fs, SearchRef search, FoundEntry* entry);
void Win32EndFind(const FileSystem* fs, SearchRef search);

#endif
