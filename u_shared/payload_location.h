// Where the archive begins: behind the raw data of the PE sections of the host file. The
// builder places the first entry header there, and reads packages from there.
#ifndef U_SHARED_PAYLOAD_LOCATION_H
#define U_SHARED_PAYLOAD_LOCATION_H

#include "file_system.h"

// Reads the PE headers of `file` (positioned at 0) and stores in *start the offset where the
// raw data of its sections ends: the largest PointerToRawData + SizeOfRawData (32-bit wrap,
// signed comparison) among sections with SizeOfRawData > 0, or 0 when there is no usable one
// (no PE signature, no sections, no section with raw data).
// Returns 0, or the code of a failed read, seek or position query (short reads included).
uint32_t FindPayloadStart(FileHandle* file, int32_t* start);

#endif
