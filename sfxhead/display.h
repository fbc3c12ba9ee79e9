// How the head shows itself to its user: the progress of the extraction and the one failure
// report. Two implementations, of which each head links one: the windowed head's progress
// window and message box (window_display_win32.cpp), and the console head's line on the
// caller's console and standard error (console_display_win32.cpp).
#ifndef SFXHEAD_DISPLAY_H
#define SFXHEAD_DISPLAY_H

#include <stdint.h>

#include "file_system.h"

// At the start of the run, before the workspace is made.
void OpenDisplay();

// What the walk reports its progress to. Its Pump returns a non-zero code when the run is to
// stop (the console head's Ctrl+C), which ends the walk.
extern const ProgressSink DisplayProgress;

// After the extraction, before the run file starts: nothing of the display stays.
void CloseDisplay();

// Shows a failure's message (the subject and the system's text, composed) once and takes the
// display down. Returns the exit code of the failed run.
int32_t ReportFailure(const char* message);

// The windowed display's: whether the process's window station is one a user sees (WSF_VISIBLE);
// a message box anywhere else waits for an answer that can never come. True when that cannot be
// read.
bool WindowStationVisible();

#endif
