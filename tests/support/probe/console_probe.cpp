// console_probe.exe: a command-line tool as a console test package runs it. It prints its
// arguments, echoes one line of its input and writes one line to standard error, then exits with
// a chosen code.
//
// Standard output, one line each (CR LF):
//   arg [<argument i of the C runtime's argv, from 1>]
//   read [<the first line of standard input without its line end; empty at its end>]
//   kinds <in> <out> <err>   each "console", "pipe", "file", "char" or "none"
//   line [<the console's row under the cursor, trailing blanks dropped>] column <cursor's>
//                            (first, and only with a console)
// Standard error: "err probe".
// Environment: SFXPROBE_EXIT, the exit code in decimal (a leading "-" allowed); 0 without it.
// SFXPROBE_CTRLC, the same for the exit on Ctrl+C or Ctrl+Break: with it the probe prints its
// first lines, reads no input and waits for one of them (without it they end the probe as they
// end any console program). SFXPROBE_READY, the name of an event that the probe sets once its
// handler stands.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char* Kind(DWORD which) {
  HANDLE h = GetStdHandle(which);
  DWORD mode;
  if (!h || h == INVALID_HANDLE_VALUE) return "none";
  if (GetConsoleMode(h, &mode)) return "console";
  switch (GetFileType(h)) {
    case FILE_TYPE_PIPE: return "pipe";
    case FILE_TYPE_DISK: return "file";
    case FILE_TYPE_CHAR: return "char";
    default: return "none";
  }
}

// What the console shows in the cursor's row: the progress line of the head must be gone by now.
void PrintCursorRow() {
  HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(out, &info)) {
    char row[512];
    DWORD n = 0;
    COORD at = {0, info.dwCursorPosition.Y};
    DWORD width = DWORD(info.dwSize.X) < sizeof row ? DWORD(info.dwSize.X) : sizeof row;
    ReadConsoleOutputCharacterA(out, row, width, at, &n);
    while (n > 0 && (row[n - 1] == ' ' || row[n - 1] == 0)) --n;
    printf("line [%.*s] column %d\r\n", int(n), row, int(info.dwCursorPosition.X));
  }
  CloseHandle(out);
}

UINT CodeOf(const char* text) { return UINT(strtoll(text, nullptr, 10)); }

HANDLE Controlled;  // set by the handler

// The main thread ends the process, not the handler's. Wine quirk (8 and 10, now and then under
// load): ExitProcess or TerminateProcess called on the handler's thread while the main thread is
// in a console call may leave the process running, the main thread going on.
BOOL WINAPI OnControl(DWORD) {
  SetEvent(Controlled);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  // Binary: the lines end as written here whatever the C runtime's mode.
  _setmode(_fileno(stdout), _O_BINARY);
  const char* onControl = getenv("SFXPROBE_CTRLC");
  if (onControl) {
    Controlled = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnControl, TRUE);
  }
  if (const char* ready = getenv("SFXPROBE_READY")) {
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, ready);
    if (event) SetEvent(event), CloseHandle(event);
  }
  PrintCursorRow();
  for (int i = 1; i < argc; ++i) printf("arg [%s]\r\n", argv[i]);
  if (onControl) {
    fflush(stdout);
    WaitForSingleObject(Controlled, INFINITE);
    ExitProcess(CodeOf(onControl));
  }
  char line[1024] = "";
  if (!fgets(line, sizeof line, stdin)) line[0] = 0;
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  printf("read [%s]\r\n", line);
  printf("kinds %s %s %s\r\n", Kind(STD_INPUT_HANDLE), Kind(STD_OUTPUT_HANDLE), Kind(STD_ERROR_HANDLE));
  fflush(stdout);
  fputs("err probe\n", stderr);
  fflush(stderr);
  const char* code = getenv("SFXPROBE_EXIT");
  ExitProcess(code ? CodeOf(code) : 0);
}
