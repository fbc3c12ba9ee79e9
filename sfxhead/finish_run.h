// The one way out of a run, and the workspace tree it removes.
#ifndef SFXHEAD_FINISH_RUN_H
#define SFXHEAD_FINISH_RUN_H

#include <stdint.h>

// Reports a non-zero code in one message box (system text and subject), takes the window down,
// sets ExitCode to -1; then, for every code, deletes the files in ExtractedList, removes the
// workspace tree and ends the process with ExitCode.
[[noreturn]] void FinishRun(const char* subject, uint32_t code);

// The running executable's full path into buffer (HostPathCap bytes). Returns 0, or the error
// code when the path could not be fetched whole; buffer is NUL-terminated either way.
const uint32_t HostPathCap = 261;
uint32_t FetchHostPath(char* buffer);
// FinishRun with HostPath as the subject.
[[noreturn]] void FinishRunOnHost(uint32_t code);

// Sets WorkDir to the temporary folder, "~sfx", the process id in 8 hex digits and "\".
// Returns 0 or the code that says why the temporary folder could not be had.
uint32_t MakeWorkDirName();

// Removes the directory tree at path (files are never deleted; only empty directories go,
// depth first). True when path itself was removed. A path of only blanks and control
// characters touches nothing and returns true.
bool DeleteTree(const char* path);

#endif
