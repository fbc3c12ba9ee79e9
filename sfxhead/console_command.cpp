#include "console_command.h"

#include <string.h>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameLower(const char* text, const char* lower) {
  for (; *lower; ++text, ++lower)
    if (Lower(*text) != *lower) return false;
  return *text == 0;
}

bool Quoted(Text* out, const char* text) {
  return TextAppend(out, "\"", 1) && TextAppendZ(out, text) && TextAppend(out, "\"", 1);
}

}  // namespace

RunFileKind RunFileKindOf(const char* path) {
  // Byte by byte: a trail byte is never '.', and one that is '\\' only cuts off an extension
  // that holds a double-byte character, which is none of the four anyway.
  const char* dot = nullptr;
  for (const char* p = path; *p; ++p) {
    if (*p == '\\') dot = nullptr;
    else if (*p == '.') dot = p;
  }
  if (!dot) return RunOther;
  if (SameLower(dot, ".exe") || SameLower(dot, ".com")) return RunProgram;
  if (SameLower(dot, ".bat") || SameLower(dot, ".cmd")) return RunBatch;
  return RunOther;
}

bool ConsoleCommandLine(RunFileKind kind, const char* path, const char* params,
                        const char* interpreter, Text* out) {
  if (kind == RunBatch)
    return Quoted(out, interpreter) && TextAppendZ(out, " /s /c \"") && Quoted(out, path) &&
           TextAppendZ(out, params) && TextAppend(out, "\"", 1);
  return Quoted(out, path) && TextAppendZ(out, params);
}
