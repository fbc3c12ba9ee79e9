// A package or head opened for reading as the archive code reads files: positions and sizes as
// signed 32-bit numbers, exact reads. Writing is refused.
#ifndef BUILDER_STDIO_FILE_H
#define BUILDER_STDIO_FILE_H

#include "file_system.h"
#include "native.h"

// False with errno set when the file cannot be opened.
bool OpenForReading(const fs::path& path, FileHandle* file);

#endif
