// The definition of the head's `Platform` table pointer for programs that do not link the head's
// Win32 platform (which defines it). Kept alone in its own library so that a program linking
// sfxwin, or defining the pointer itself, never gets a second definition; the builder points it
// at its own table only while it reads PE headers.
#include "platform.h"

const PlatformOps* Platform = nullptr;
