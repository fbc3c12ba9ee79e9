/*
 * Defines the globals of one run. ResetRunState puts every one of them back to the zero a fresh
 * process starts with, and AttachRunState points five of the walk's fields at these globals so the
 * walk writes them directly.
 */
#include "run_state.h"

#include "archive_walk.h"

char WorkDir[WorkDirCap];
char RunFile[MaxPathChars + 1];
Text RunParams;
Text ExtractedList;
int32_t TotalSize;
int32_t DoneSize;
uint8_t LangIndex;
uintptr_t WindowHandle;
uintptr_t LargeFont;
uintptr_t SmallFont;
FileHandle HostFile;
int32_t ExitCode;

void ResetRunState() {
  WorkDir[0] = 0;
  RunFile[0] = 0;
  TextClear(&RunParams);
  TextClear(&ExtractedList);
  TotalSize = DoneSize = 0;
  LangIndex = 0;
  WindowHandle = LargeFont = SmallFont = 0;
  HostFile = FileHandle();
  ExitCode = 0;
}

void AttachRunState(ArchiveWalk* walk) {
  walk->WorkDir = WorkDir;
  walk->TotalSize = &TotalSize;
  walk->DoneSize = &DoneSize;
  walk->RunFile = RunFile;
  walk->ExtractedList = &ExtractedList;
}
