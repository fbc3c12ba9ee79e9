/* The floor of the benchmark: the least a Windows program can do to unpack a package of this
   project's archive format, run its flagged file and clean up, with kernel32 alone and no window.
   Packed like the head (`sfxbuild pack --head floor.exe`), it reads the archive behind its own
   sections and, per entry: makes the entry's folders when they change, CreateFileA with
   CREATE_NEW, ReadFile/WriteFile per 512 KiB chunk, SetFileTime, CloseHandle. It checks no
   checksum, sets no attributes and shows nothing. Then CreateProcessA of the flagged file in the
   workspace, a wait, DeleteFileA of every file and RemoveDirectoryA of every folder it made,
   deepest first, and the flagged program's exit code. Any failure exits with a code of 1000 or
   more that names the step. */
#include <windows.h>

#define CHUNK 524288
#define NAMES_CAP (4 << 20)
#define FOLDERS_CAP 4096
#define PATH_CAP MAX_PATH

static unsigned char Buffer[CHUNK];
/* Every file written, each path ending in a zero byte, in order. */
static char Names[NAMES_CAP];
static DWORD NamesLength;
/* The folders made, in the order made. */
static char FolderPaths[FOLDERS_CAP][PATH_CAP];
static int Folders;

static void Fail(UINT step) { ExitProcess(1000 + step); }

static void ReadExactly(HANDLE file, void* buffer, DWORD n) {
  DWORD got = 0;
  if (!ReadFile(file, buffer, n, &got, NULL) || got != n) Fail(1);
}

static DWORD Length(const char* s) {
  DWORD n = 0;
  while (s[n]) ++n;
  return n;
}

static void Copy(char* to, const char* from, DWORD n) {
  DWORD i;
  for (i = 0; i < n; ++i) to[i] = from[i];
}

/* Where the sections' raw data ends: the archive starts there. */
static DWORD PayloadStart(HANDLE self) {
  unsigned char dos[64], pe[24], section[40];
  DWORD peAt, sections, optional, i, end = 0;
  ReadExactly(self, dos, sizeof dos);
  peAt = *(DWORD*)(dos + 0x3C);
  if (SetFilePointer(self, (LONG)peAt, NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER) Fail(2);
  ReadExactly(self, pe, sizeof pe);
  sections = *(WORD*)(pe + 6);
  optional = *(WORD*)(pe + 20);
  if (SetFilePointer(self, (LONG)(peAt + 24 + optional), NULL, FILE_BEGIN) ==
      INVALID_SET_FILE_POINTER)
    Fail(2);
  for (i = 0; i < sections; ++i) {
    DWORD raw, size;
    ReadExactly(self, section, sizeof section);
    size = *(DWORD*)(section + 16);
    raw = *(DWORD*)(section + 20);
    if (size && raw + size > end) end = raw + size;
  }
  return end;
}

/* Makes every folder of path's directory part below the workspace (base characters) that the
   previous entry's did not have; names arrive sorted, so each folder is made once. */
static void MakeFolders(char* path, DWORD base, DWORD length) {
  static char previous[PATH_CAP];
  static DWORD previousLength;
  DWORD cut = 0, i;
  for (i = base; i < length; ++i)
    if (path[i] == '\\') cut = i;
  if (cut == 0) return;
  if (cut == previousLength) {
    for (i = 0; i < cut && path[i] == previous[i]; ++i) {
    }
    if (i == cut) return;
  }
  for (i = base; i <= cut; ++i) {
    if (path[i] != '\\') continue;
    path[i] = 0;
    if (CreateDirectoryA(path, NULL)) {
      if (Folders == FOLDERS_CAP) Fail(3);
      Copy(FolderPaths[Folders++], path, i + 1);
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      Fail(3);
    }
    path[i] = '\\';
  }
  Copy(previous, path, cut);
  previousLength = cut;
}

void FloorEntry(void) {
  char self[PATH_CAP], work[PATH_CAP], path[PATH_CAP], run[PATH_CAP], command[PATH_CAP + 2];
  DWORD n, base, i, code = 0;
  HANDLE host;
  STARTUPINFOA startup;
  PROCESS_INFORMATION process;
  unsigned char* s;

  n = GetModuleFileNameA(NULL, self, PATH_CAP);
  if (n == 0 || n >= PATH_CAP) Fail(4);
  host = CreateFileA(self, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, NULL);
  if (host == INVALID_HANDLE_VALUE) Fail(4);
  if (SetFilePointer(host, (LONG)PayloadStart(host), NULL, FILE_BEGIN) ==
      INVALID_SET_FILE_POINTER)
    Fail(2);

  n = GetTempPathA(PATH_CAP - 20, work);
  if (n == 0 || n >= PATH_CAP - 20) Fail(5);
  Copy(work + n, "floor", 5);
  n += 5;
  for (i = 0; i < 8; ++i) work[n++] = "0123456789ABCDEF"[GetCurrentProcessId() >> (28 - 4 * i) & 15];
  work[n] = 0;
  if (!CreateDirectoryA(work, NULL)) Fail(5);
  work[n++] = '\\';
  work[n] = 0;
  base = n;
  run[0] = 0;

  for (;;) {
    unsigned char header[17];
    LONG nameLength, dataSize, left;
    DWORD dosTime;
    HANDLE out;
    FILETIME local, utc;
    ReadExactly(host, header, sizeof header);
    nameLength = *(LONG*)(header + 1);
    dataSize = *(LONG*)(header + 5);
    dosTime = *(DWORD*)(header + 9);
    if (nameLength == 0 && dataSize == 0 && dosTime == 0 && *(DWORD*)(header + 13) == 0) break;
    if (nameLength <= 0 || dataSize < 0 || base + (DWORD)nameLength >= PATH_CAP) Fail(6);
    Copy(path, work, base);
    ReadExactly(host, path + base, (DWORD)nameLength);
    for (i = base; i < base + (DWORD)nameLength; ++i)
      if (path[i] == '/') path[i] = '\\';
    path[base + nameLength] = 0;
    MakeFolders(path, base, base + (DWORD)nameLength);
    out = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (out == INVALID_HANDLE_VALUE) Fail(7);
    if (NamesLength + base + (DWORD)nameLength + 1 > NAMES_CAP) Fail(7);
    Copy(Names + NamesLength, path, base + (DWORD)nameLength + 1);
    NamesLength += base + (DWORD)nameLength + 1;
    if (header[0]) Copy(run, path, base + (DWORD)nameLength + 1);
    for (left = dataSize; left > 0;) {
      DWORD chunk = left > CHUNK ? CHUNK : (DWORD)left, put = 0;
      ReadExactly(host, Buffer, chunk);
      if (!WriteFile(out, Buffer, chunk, &put, NULL) || put != chunk) Fail(8);
      left -= (LONG)chunk;
    }
    ReadExactly(host, Buffer, 4); /* the checksum, unchecked */
    if (DosDateTimeToFileTime((WORD)(dosTime >> 16), (WORD)dosTime, &local) &&
        LocalFileTimeToFileTime(&local, &utc))
      SetFileTime(out, NULL, NULL, &utc);
    if (!CloseHandle(out)) Fail(9);
  }
  CloseHandle(host);
  if (!run[0]) Fail(10);

  n = Length(run);
  command[0] = '"';
  Copy(command + 1, run, n);
  command[n + 1] = '"';
  command[n + 2] = 0;
  s = (unsigned char*)&startup;
  for (i = 0; i < sizeof startup; ++i) s[i] = 0;
  startup.cb = sizeof startup;
  if (!CreateProcessA(run, command, NULL, NULL, FALSE, 0, NULL, work, &startup, &process))
    Fail(11);
  WaitForSingleObject(process.hProcess, INFINITE);
  if (!GetExitCodeProcess(process.hProcess, &code)) Fail(12);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  for (i = 0; i < NamesLength; i += Length(Names + i) + 1) DeleteFileA(Names + i);
  while (Folders > 0) RemoveDirectoryA(FolderPaths[--Folders]);
  work[base - 1] = 0;
  RemoveDirectoryA(work);
  ExitProcess(code);
}
