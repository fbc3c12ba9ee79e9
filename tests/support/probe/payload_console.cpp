// payload_console.exe: a console program as the file a test package runs, and the child that it
// may leave running with the workspace as its current directory.
//
//   payload_console CODE                    exits with CODE (decimal, a leading "-" allowed)
//   payload_console CODE CHILD MODE ARG     starts CHILD (a copy of this program, outside the
//                                           workspace) as "CHILD MODE ARG" in the current
//                                           directory, waits until it has started, exits with CODE
//   payload_console linger MS               (the child) lives on for MS milliseconds
//   payload_console hold FILE               (the child) lives on until FILE exists (at most 120 s)
//
// The child is told through an inherited event, whose handle value follows ARG, that it may not
// end before its parent has gone on.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

int Child(const char* mode, const char* arg, HANDLE started) {
  if (started) SetEvent(started);
  if (!strcmp(mode, "linger")) {
    Sleep(DWORD(atoi(arg)));
  } else if (!strcmp(mode, "hold")) {
    for (int i = 0; i < 2400 && GetFileAttributesA(arg) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
  } else {
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && (!strcmp(argv[1], "linger") || !strcmp(argv[1], "hold")))
    return Child(argv[1], argv[2], argc >= 4 ? HANDLE(uintptr_t(strtoul(argv[3], nullptr, 10))) : nullptr);
  if (argc < 2) return 2;
  int code = atoi(argv[1]);
  if (argc >= 5) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE started = CreateEventA(&inherit, TRUE, FALSE, nullptr);
    char line[4096];
    snprintf(line, sizeof line, "\"%s\" %s \"%s\" %lu", argv[2], argv[3], argv[4],
             (unsigned long)uintptr_t(started));
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
      return 3;
    HANDLE both[2] = {started, process.hProcess};
    WaitForMultipleObjects(2, both, FALSE, 60000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return code;
}
