/* The flagged program of the benchmark packages: a Windows GUI program that exits at once with
   code 42, which every package must pass on (the benchmark checks it, so a run that never reached
   the program cannot pass for a fast one). GUI, so that starting it never makes a console; no C
   runtime, so that its start-up is only the system's. */
#include <windows.h>

void QuitEntry(void) { ExitProcess(42); }
