#ifndef SFXHEAD_FREE_SPACE_H
#define SFXHEAD_FREE_SPACE_H

#include "archive_walk.h"

// Looks up the free-space call and reads the decimal separator; once, at start.
void InitFreeSpace();
// Code 0 when the drive of WorkDir has room for totalSize bytes; otherwise ERROR_DISK_FULL with
// the disk-space text (kept until the next call) as the subject.
StageResult CheckFreeSpace(int32_t totalSize);

#endif
