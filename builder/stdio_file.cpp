/*
 * Wraps a stdio stream opened with "rb" in a FileHandle whose method table reads exactly, seeks
 * and reports positions and sizes only within the signed 32-bit range, refuses writes and ignores
 * time stamps. The FILE pointer travels as an integer in Handle, and F casts it back.
 */
#include "stdio_file.h"

#include <cstdio>

namespace {

// Codes for failures that stdio reports without a Win32 code; only "non-zero" matters here.
const uint32_t ErrorSeek = 25;  // ERROR_SEEK
const long Max32 = 0x7FFFFFFF;

FILE* F(const FileHandle* file) { return reinterpret_cast<FILE*>(file->Handle); }

uint32_t Read(FileHandle* file, void* buffer, int32_t n) {
  if (n < 0) return ErrorHandleEof;
  // A short read counts as end of file, whether it stopped at the end or on an error; a read of 0
  // bytes succeeds.
  return std::fread(buffer, 1, size_t(n), F(file)) == size_t(n) ? 0 : ErrorHandleEof;
}

uint32_t NoWrite(FileHandle*, const void*, int32_t) { return ErrorAccessDenied; }

uint32_t SetPos(FileHandle* file, int32_t position) {
  if (position < 0) return ErrorNegativeSeek;
  return std::fseek(F(file), long(position), SEEK_SET) == 0 ? 0 : ErrorSeek;
}

uint32_t GetPos(FileHandle* file, int32_t* position) {
  long at = std::ftell(F(file));
  if (at < 0 || at > Max32) return ErrorSeek;
  *position = int32_t(at);
  return 0;
}

// Measures by seeking to the end and back to the saved position, so a size above 0x7FFFFFFF is
// refused only after the position is restored.
uint32_t GetSize(FileHandle* file, int32_t* size) {
  long at = std::ftell(F(file));
  if (at < 0 || std::fseek(F(file), 0, SEEK_END) != 0) return ErrorSeek;
  long end = std::ftell(F(file));
  if (std::fseek(F(file), at, SEEK_SET) != 0 || end < 0 || end > Max32) return ErrorSeek;
  *size = int32_t(end);
  return 0;
}

void NoSetTime(FileHandle*, uint32_t) {}

uint32_t Close(FileHandle* file) { return std::fclose(F(file)) == 0 ? 0 : ErrorAccessDenied; }

const FileMethods StdioMethods = {Read, NoWrite, SetPos, GetPos, GetSize, NoSetTime, Close};

}  // namespace

bool OpenForReading(const fs::path& path, FileHandle* file) {
  FILE* f = OpenStream(path, "rb");
  if (!f) return false;
  *file = FileHandle{&StdioMethods, reinterpret_cast<uintptr_t>(f), nullptr};
  return true;
}
