// The per-run workspace below the temporary folder: its name, its creation as a new private
// folder, and its removal at the end of the run. The folders of the entries below it are made
// with EnsureDirectory (paths.h), which the archive walk shares with the builder. The portable
// part is workspace.cpp, the Win32 one workspace_win32.cpp.
#ifndef SFXHEAD_WORKSPACE_H
#define SFXHEAD_WORKSPACE_H

#include <stdint.h>

#include "file_system.h"
#include "paths.h"

// Writes tempPath (a backslash added unless it ends with one), "~sfx", number as 8 upper-case hex
// digits and "\" into out. Returns false, writing nothing useful, when out (cap bytes, NUL
// included) is too small.
bool ComposeWorkDir(const FileSystem* fs, const char* tempPath, uint32_t number, char* out, uint32_t cap);

// Names tried for the workspace, at most: the process id first, then numbers from the seed.
const uint32_t WorkspaceAttempts = 16;

// The number in the name of attempt 0, 1, ...: the process id, then numbers mixed from the seed
// (a random value of the run), which no one can foresee and plant beforehand.
uint32_t WorkspaceNumber(uint32_t pid, uint32_t seed, uint32_t attempt);

// Makes the workspace: the missing folders above the temporary folder as EnsureDirectory does
// (a failure there shows in the next step), then a new private folder (MakePrivateDirectory),
// never one that exists. A name that is taken (ErrorAlreadyExists, ErrorFileExists) moves on to
// the next attempt; any other failure ends at once. Returns 0 with out holding the workspace
// with its trailing backslash, or the last code with out holding the last name tried, without
// the trailing backslash (ErrorFilenameExcedRange, out empty, when no name fits cap bytes).
uint32_t CreateWorkspace(const FileSystem* fs, const char* tempPath, uint32_t pid, uint32_t seed, char* out,
                         uint32_t cap);

// The access list of the workspace in the system's descriptor language: protected from
// inheritance, full access for the user's SID, SYSTEM and the Administrators, inherited by
// everything below. False, out empty, when userSid is not of the form "S-1-..." (digits and
// dashes) or out (cap bytes) is too small.
bool ComposeWorkspaceSddl(const char* userSid, char* out, uint32_t cap);
// Room for that text with the longest SID (15 sub-authorities: about 190 characters).
const uint32_t SddlCap = 256;

// Codes of a removal that can go through once another process lets go of the file or folder
// (its current directory, an open handle, a running image, a lock): ERROR_ACCESS_DENIED,
// ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION. ERROR_DIR_NOT_EMPTY as well, but only in a pass
// that removed something: a file deleted while open stays listed until its last handle closes.
const uint32_t ErrorSharingViolation = 32;
const uint32_t ErrorLockViolation = 33;
const uint32_t ErrorDirNotEmpty = 145;
bool IsInUseCode(uint32_t code);

// What one pass of the clean-up met, added up by DeleteListedFiles and DeleteTree.
struct CleanUpTally {
  bool Removed;   // a file or folder went
  bool InUse;     // a removal failed with a code of IsInUseCode
  bool NotEmpty;  // a folder removal failed with ErrorDirNotEmpty
};

// Deletes every file that list names (paths each followed by one CR; text after the last CR is
// no path). Only paths below workDir are touched, and only through folders that are no links:
// every folder from the workspace down must read as a directory without AttributeReparsePoint,
// each checked once for a run of paths in the same folder. The file itself must be no link and
// no directory; read-only, hidden and system attributes are cleared first. Silent and best
// effort: what is not deleted stays. Each deletion is added to tally, when given.
void DeleteListedFiles(const FileSystem* fs, const char* list, uint32_t length, const char* workDir,
                       CleanUpTally* tally = nullptr);

// Removes the directory tree at path: depth first, in listing order, each visible subdirectory
// loses its attributes, is cleared and removed; path itself goes last. Files are never deleted,
// and an entry that is hidden, system, a volume label or a link is never entered, changed or
// removed (so everything above it stays). Nothing is touched when path itself is a link. True
// when path itself was removed. A path of only blanks and control characters touches nothing and
// returns true. Each folder removal is added to tally, when given.
bool DeleteTree(const FileSystem* fs, const char* path, CleanUpTally* tally = nullptr);

// The clean-up's clock: milliseconds from any start (it may wrap), and a pause of the thread.
struct CleanUpClock {
  void* Context;
  uint32_t (*Now)(void* context);
  void (*Pause)(void* context, uint32_t milliseconds);
};

// How long the clean-up waits in all for a process that still holds the workspace, and its
// pauses: the first, each later one twice the last, up to the longest. The console host of a
// console program or batch file keeps the workspace as its current directory for a moment after
// the program has ended: up to 0.5 s under Wine 8 and 0.7 s under Wine 10 on a busy machine.
const uint32_t CleanUpWaitLimit = 2000;
const uint32_t CleanUpFirstPause = 10;
const uint32_t CleanUpLongestPause = 100;

// The run's clean-up: DeleteListedFiles, then DeleteTree on workDir unless it is empty. While a
// pass leaves the workspace in place and met a removal that is in use (an IsInUseCode, or
// ErrorDirNotEmpty in a pass that removed something), the pass is made again after a pause, until
// CleanUpWaitLimit has gone by since the first pass ended; a pass that removes the workspace ends
// it at once, without a look at the clock. What is still there then stays. True when the
// workspace went.
bool CleanUpWorkspace(const FileSystem* fs, const CleanUpClock* clock, const char* list, uint32_t length,
                      const char* workDir);

// Makes the workspace below the temporary folder (CreateWorkspace on Win32Files) and sets WorkDir
// to it. When that fails the run ends, naming the last name tried (HostPath when the temporary
// folder cannot be had), with WorkDir still empty, so that nothing is touched. Win32 only.
void MakeWorkspace();

// CleanUpWorkspace for the run: ExtractedList and WorkDir on Win32Files with the system's clock.
// Win32 only.
void RemoveWorkspace();

#endif
