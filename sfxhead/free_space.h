#ifndef SFXHEAD_FREE_SPACE_H
#define SFXHEAD_FREE_SPACE_H

// Looks up the free-space call and reads the decimal separator; once, at start.
void InitFreeSpace();
// Returns when the drive of WorkDir has room for TotalSize bytes; otherwise ends the run with
// the disk-space text and ERROR_DISK_FULL.
void CheckFreeSpace();

#endif
