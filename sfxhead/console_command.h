// How the console head starts its run file so that it shares the head's console and standard
// handles: which kind of file it is, and the command line it is given.
#ifndef SFXHEAD_CONSOLE_COMMAND_H
#define SFXHEAD_CONSOLE_COMMAND_H

#include "text.h"

enum RunFileKind {
  RunProgram,  // ".exe", ".com": started directly
  RunBatch,    // ".bat", ".cmd": run by the command interpreter
  RunOther,    // anything else: opened through the shell
};

// By the extension of the last path component, ASCII letters in either case.
RunFileKind RunFileKindOf(const char* path);

// The command line of a program or of the interpreter for a batch file. Program:
// "path" and params. Batch: "interpreter" /s /c ""path" params": with /s the interpreter takes
// everything between the first and the last quote as the command, unchanged. params is
// RunParams (each argument as a blank and a quoted text). False when memory runs out.
bool ConsoleCommandLine(RunFileKind kind, const char* path, const char* params,
                        const char* interpreter, Text* out);

#endif
