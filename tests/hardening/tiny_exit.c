/* tiny_exit.exe: the flagged file of the corruption sweep's packages. A few KiB, so that every
   truncation of a package can be tried, and it exits with 7 so that a normal run is told apart
   from a reported failure (-1). */
#include <windows.h>

void TinyEntry(void) { ExitProcess(7); }
