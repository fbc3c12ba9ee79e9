// Texts for the builder's one-line messages.
#ifndef BUILDER_MESSAGES_H
#define BUILDER_MESSAGES_H

#include <string>

// In double quotes, control bytes as \xNN, so that a message stays one line.
std::string Quote(const std::string& s);
// Control bytes as \xNN; other bytes as they are.
std::string Printable(const std::string& s);

#endif
