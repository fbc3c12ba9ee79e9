/* plant_control.exe [restricted]: loads uxtheme.dll by name, as the system's window code does;
   exit 0 when it loaded, 2 when not. With "restricted" it first makes the same call as the head
   at start (SetDefaultDllDirectories with LOAD_LIBRARY_SEARCH_SYSTEM32, looked up by name;
   exit 3 when the system lacks it). Beside a planted uxtheme.dll that leaves a marker file, it
   shows what the system's loader does with a planted DLL, with and without that call. */
#include <windows.h>

#include <string.h>

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFn)(DWORD);

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "restricted") == 0) {
    FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
    if (!found) return 3;
    ((SetDefaultDllDirectoriesFn)(void (*)(void))found)(0x00000800);
  }
  return LoadLibraryA("uxtheme.dll") ? 0 : 2;
}
