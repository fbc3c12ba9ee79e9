// The one definition of the platform table pointer in the unit test program: the in-memory
// platform, acting on whichever MemPlatform a test made current.
#include "mem_platform.h"

const PlatformOps* Platform = &MemPlatformOps;
