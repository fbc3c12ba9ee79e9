// The one way out of a run.
#ifndef SFXHEAD_FINISH_RUN_H
#define SFXHEAD_FINISH_RUN_H

#include <stdint.h>

// Reports a non-zero code in one message box (system text and subject) where the window station
// is visible (WindowStationVisible; elsewhere nothing is shown), takes the window down,
// sets ExitCode to -1; then, for every code, deletes the files in ExtractedList
// (DeleteListedFiles), removes the workspace tree (DeleteTree) and ends the process with
// ExitCode.
[[noreturn]] void FinishRun(const char* subject, uint32_t code);

// The running executable's full path into buffer (HostPathCap bytes), in the ANSI code page as
// AnsiPathOf (ansi_path.h) writes it. Returns 0, or the error code when the path could not be
// fetched whole; buffer is NUL-terminated either way.
const uint32_t HostPathCap = 261;
uint32_t FetchHostPath(char* buffer);
// FinishRun with HostPath as the subject.
[[noreturn]] void FinishRunOnHost(uint32_t code);

// Whether the process's window station is one a user sees (WSF_VISIBLE): a message box anywhere
// else waits for an answer that can never come. True when that cannot be read.
bool WindowStationVisible();

#endif
