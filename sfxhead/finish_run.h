// The one way out of a run.
#ifndef SFXHEAD_FINISH_RUN_H
#define SFXHEAD_FINISH_RUN_H

#include <stdint.h>

// Reports a non-zero code once through the display (ReportFailure: system text and subject),
// which takes itself down and gives ExitCode (-1; the console head's Ctrl+C its own code); then,
// for every code, deletes the files in ExtractedList and removes the workspace tree
// (RemoveWorkspace: waits up to CleanUpWaitLimit for what is still in use) and ends the process
// with ExitCode.
[[noreturn]] void FinishRun(const char* subject, uint32_t code);

// The running executable's full path into buffer (HostPathCap bytes), in the ANSI code page as
// AnsiPathOf (ansi_path.h) writes it. Returns 0, or the error code when the path could not be
// fetched whole; buffer is NUL-terminated either way.
const uint32_t HostPathCap = 261;
uint32_t FetchHostPath(char* buffer);
// FinishRun with HostPath as the subject.
[[noreturn]] void FinishRunOnHost(uint32_t code);

#endif
