/* hello.exe: the program of the example package. The package starts it in the folder it unpacks
   into, so readme.txt lies in its working folder; it shows that file's first line and exits with
   0, or with 1 when the file is missing. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  char line[256] = "";
  FILE* readme = fopen("readme.txt", "r");
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  if (!readme) {
    MessageBoxA(NULL, "readme.txt is missing", "hello", MB_OK | MB_ICONERROR);
    return 1;
  }
  if (!fgets(line, sizeof line, readme)) line[0] = '\0';
  fclose(readme);
  line[strcspn(line, "\r\n")] = '\0';
  MessageBoxA(NULL, line, "hello", MB_OK | MB_ICONINFORMATION);
  return 0;
}
