// The DLL search of the process, and what may be loaded once it is restricted.
#ifndef SFXHEAD_DLL_SEARCH_H
#define SFXHEAD_DLL_SEARCH_H

#include <stdint.h>

// Restricts the DLL search of this process before anything loads a DLL late (window theming, the
// shell's launch, COM): to the system folder where the system has SetDefaultDllDirectories
// (Windows 8, and Vista and 7 with KB2533623); elsewhere only the current folder is taken out of
// the search (SetDllDirectoryA("")), and the package's own folder stays in it.
void RestrictDllSearch();

// A 32-bit value from the system's random source (RtlGenRandom). Only once the search is
// restricted to the system folder: the function lives in a DLL that is no known DLL on some
// systems (advapi32 forwards it to cryptbase.dll), which a search that still reaches the
// package's folder could take from there. False when there is no such value.
bool SystemRandom(uint32_t* value);

#endif
