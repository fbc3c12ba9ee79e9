#ifndef SFXHEAD_PAYLOAD_LOCATION_H
#define SFXHEAD_PAYLOAD_LOCATION_H

#include "platform.h"

// Reads the PE headers of `file` (positioned at 0) and stores in *start the offset where the
// raw data of its sections ends: the largest PointerToRawData + SizeOfRawData (32-bit wrap,
// signed comparison) among sections with SizeOfRawData > 0, or 0 when there is no usable one
// (no PE signature, no sections, no section with raw data).
// Returns 0, or the code of a failed read, seek or position query (short reads included).
uint32_t FindPayloadStart(FileRef file, int32_t* start);

#endif
