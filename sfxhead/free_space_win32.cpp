// The free-space check before extraction.
#include "free_space.h"

void InitFreeSpace() {}

void CheckFreeSpace() {}
