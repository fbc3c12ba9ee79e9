// Texts for the builder's one-line messages.
#ifndef BUILDER_MESSAGES_H
#define BUILDER_MESSAGES_H

#include <cstddef>
#include <string>

// A quoted text longer than this (a path below a folder deeper than any system's path limit) is
// cut in the middle to this length, "..." standing for what is left out.
const size_t MaxQuotedBytes = 512;

// In double quotes, control bytes as \xNN, so that a message stays one line and short.
std::string Quote(const std::string& s);
// Control bytes as \xNN; other bytes as they are.
std::string Printable(const std::string& s);

#endif
