// Splitting the head's command line and forwarding its arguments.
//
// The rule differs from the C runtime's on purpose: there is no escape character, a double quote
// never belongs to an argument, a pair of quotes where a token would begin is skipped like a
// blank, and every byte from 1 to 32 separates.
#ifndef SFXHEAD_COMMAND_LINE_H
#define SFXHEAD_COMMAND_LINE_H

#include <stdint.h>

#include "text.h"

// Steps over one character: a double-byte character of the system code page is one step.
// Never steps past the terminating NUL.
typedef const char* (*CharStep)(const char* p);
const char* ByteStep(const char* p);

// Takes one token from *cursor and moves *cursor behind it. The token's characters are appended
// to out when out is not null; returns false when that append runs out of memory.
// *empty tells whether the token was empty, which happens only at the end of the text.
bool CommandLineSplit(const char** cursor, CharStep step, Text* out, bool* empty);

// Appends, for every argument after the program's own name, a blank, a quote, the argument and
// a quote; the backslashes that end an argument are doubled, so that a program reading its
// command line by the C runtime's rule gets the argument back whole. False when memory runs out.
bool BuildRunParams(const char* commandLine, CharStep step, Text* params);

#endif
