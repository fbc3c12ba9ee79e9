// Program-wide state of one run. Zero at start; lives until the process ends.
#ifndef SFXHEAD_RUN_STATE_H
#define SFXHEAD_RUN_STATE_H

#include <stdint.h>

#include "file_system.h"
#include "text.h"

// The temporary folder takes at most 261 characters; "~sfx", 8 hex digits and "\" follow.
const uint32_t TempPathCap = 261;
const uint32_t WorkDirCap = TempPathCap + 1 + 4 + 8 + 1 + 1;

extern char WorkDir[WorkDirCap];          // absolute, ends with "\"; empty until set
extern char RunFile[MaxPathChars + 1];    // last flagged entry's output path
extern Text RunParams;                    // forwarded arguments, each as: blank, quote, text, quote
extern Text ExtractedList;                // every output path followed by one CR, in archive order
extern int32_t TotalSize;                 // data bytes of all entries (pre-scan)
extern int32_t DoneSize;                  // data bytes written so far
extern uint8_t LangIndex;                 // caption language, 0..6
extern uintptr_t WindowHandle;            // progress window; 0 when none
extern uintptr_t LargeFont;
extern uintptr_t SmallFont;
extern FileHandle HostFile;               // the running executable, read-only; no methods when not open
extern int32_t ExitCode;

// Tests run several runs in one process.
void ResetRunState();

// Points the walk's run-state fields (WorkDir, TotalSize, DoneSize, RunFile, ExtractedList) at
// this run's.
struct ArchiveWalk;
void AttachRunState(ArchiveWalk* walk);

#endif
