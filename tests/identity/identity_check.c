/* identity_check.exe PACKAGE [TYPE/NAME]...: what Windows reads of a package's identity, through
 * its own calls: string 65441 with LoadStringA after LoadLibraryExA(LOAD_LIBRARY_AS_DATAFILE),
 * the version information with GetFileVersionInfoA and VerQueryValueA, the number of icons with
 * ExtractIconExA, and whether FindResourceA finds each TYPE/NAME given ("#N" for a number), which
 * needs the resource directory in the order the system searches it. One "key: value" line each.
 */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const Keys[] = {"FileVersion", "ProductVersion", "ProductName", "CompanyName",
                                   "FileDescription", "LegalCopyright", "OriginalFilename",
                                   "InternalName", "Comments", "PrivateBuild"};

static LPCSTR Id(char* text) {
  return text[0] == '#' ? MAKEINTRESOURCEA(atoi(text + 1)) : text;
}

int main(int argc, char** argv) {
  HMODULE module;
  char caption[4096];
  int n, i;
  DWORD handle = 0, size;
  if (argc < 2) {
    fprintf(stderr, "usage: identity_check PACKAGE [TYPE/NAME]...\n");
    return 2;
  }
  module = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    printf("load: failed %lu\n", GetLastError());
    return 1;
  }
  n = LoadStringA(module, 65441, caption, sizeof caption);
  printf("caption: %s\n", n > 0 ? caption : "(none)");
  for (i = 2; i < argc; ++i) {
    char entry[256], *slash;
    strncpy(entry, argv[i], sizeof entry - 1);
    entry[sizeof entry - 1] = 0;
    slash = strchr(entry, '/');
    if (!slash) continue;
    *slash = 0;
    printf("find %s: %s\n", argv[i], FindResourceA(module, Id(slash + 1), Id(entry)) ? "found" : "missing");
  }
  FreeLibrary(module);

  size = GetFileVersionInfoSizeA(argv[1], &handle);
  if (size) {
    char* data = (char*)malloc(size);
    VS_FIXEDFILEINFO* fixed = NULL;
    WORD* translation = NULL;
    UINT length = 0;
    if (data && GetFileVersionInfoA(argv[1], 0, size, data)) {
      if (VerQueryValueA(data, "\\", (void**)&fixed, &length) && length >= sizeof *fixed)
        printf("fixed: %u.%u.%u.%u %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
               LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
               LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
               LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
               LOWORD(fixed->dwProductVersionLS));
      if (VerQueryValueA(data, "\\VarFileInfo\\Translation", (void**)&translation, &length) &&
          length >= 4) {
        unsigned k;
        printf("translation: %04X %04X\n", translation[0], translation[1]);
        for (k = 0; k < sizeof Keys / sizeof Keys[0]; ++k) {
          char path[128];
          char* value = NULL;
          snprintf(path, sizeof path, "\\StringFileInfo\\%04X%04X\\%s", translation[0],
                   translation[1], Keys[k]);
          if (VerQueryValueA(data, path, (void**)&value, &length) && value)
            printf("string %s: %s\n", Keys[k], value);
        }
      }
    }
    free(data);
  } else {
    printf("version: none\n");
  }
  printf("icons: %u\n", ExtractIconExA(argv[1], -1, NULL, NULL, 0));
  return 0;
}
