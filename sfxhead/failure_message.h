// Composing the failure message from the system's text for a code and the subject.
#ifndef SFXHEAD_FAILURE_MESSAGE_H
#define SFXHEAD_FAILURE_MESSAGE_H

#include <stdint.h>

// Drops trailing characters below 0x21 and full stops, in place; returns the new length.
uint32_t TrimSystemText(char* text, uint32_t length);

// The first "%1" of systemText replaced by subject; without one, subject, CR LF, CR LF,
// systemText. Writes at most cap - 1 characters and a NUL; returns the length written.
uint32_t ComposeFailureMessage(const char* systemText, const char* subject, char* out, uint32_t cap);

// The message on one line, in place, for a console: a run of CR and LF characters that holds an
// empty line (the break between the subject and the system's text) becomes ": ", any other run
// a blank; a run at the end is dropped. Returns the new length.
uint32_t JoinMessageLines(char* text);

#endif
