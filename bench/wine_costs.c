/* Cost of each Win32 call that the head makes per archive entry and per copied chunk, measured
   one kind at a time over many calls in the system's temporary folder. Under Wine this shows
   where a package of many small files spends its time, and what the other ways of making the
   same calls would cost. Prints one JSON object of microseconds per call. */
#define _WIN32_WINNT 0x0600 /* SetFileInformationByHandle, measured as another way only */
#include <windows.h>
#include <stdio.h>
#include <string.h>

/* Most measurements time FILES calls, and the files are spread over FOLDERS folders by index
   modulo FOLDERS, so file 21 lands in dir01 and each folder holds 100 files. */
#define FILES 2000
#define FOLDERS 20
/* Bytes of one small entry. Each record of the host file is 17 + 24 + DATA + 4 bytes, which
   matches the four reads of one entry measured later: header, 24-byte name, data, checksum. */
#define DATA 4096

static LARGE_INTEGER Frequency;
static char Base[MAX_PATH];
/* Paths are the files of the main sequence. Others are a second set used only by the handle-based
   measurement, so that one starts from freshly written open files rather than closed ones. */
static char Paths[FILES][MAX_PATH], Others[FILES][MAX_PATH];
/* One copy chunk of 512 KiB, filled with 0x5A and used as the source of every write and the target
   of every read. */
static unsigned char Buffer[524288];
/* Carries the handles opened in the CreateFileA measurement to the write, time and close
   measurements, so those must run in that order. */
static HANDLE Handles[FILES];
static HWND Window;

/* Microseconds from the performance counter; Frequency must already be set by
   QueryPerformanceFrequency. */
static double Now(void) {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return (double)t.QuadPart * 1e6 / (double)Frequency.QuadPart;
}

/* Paints a sunken frame and fills part of it, with a width that follows GetTickCount modulo 300,
   so each repaint draws something that may differ from the last. */
static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    RECT bar = {10, 60, 310, 80};
    HDC dc = BeginPaint(window, &paint);
    DrawEdge(dc, &bar, EDGE_SUNKEN, BF_RECT);
    bar.right = 10 + (LONG)(GetTickCount() % 300);
    FillRect(dc, &bar, (HBRUSH)(COLOR_HIGHLIGHT + 1));
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

static void MakeWindow(void) {
  WNDCLASSEXA windowClass;
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleA(NULL);
  windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = "benchcostsclass";
  RegisterClassExA(&windowClass);
  Window = CreateWindowExA(WS_EX_TOOLWINDOW, "benchcostsclass", NULL, WS_POPUP | WS_VISIBLE, 100,
                           100, 320, 96, NULL, NULL, windowClass.hInstance, NULL);
  UpdateWindow(Window);
}

/* Drains queued messages without waiting; on an empty queue it costs one PeekMessageA, which is
   what the empty-queue measurement times. */
static void Pump(void) {
  MSG message;
  while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

/* Runs body count times with the loop variable i in scope, and prints name and the mean
   microseconds per run as one JSON member. It needs a local first in the calling scope so that a
   comma precedes every member after the first. */
#define MEASURE(name, count, body)                                   \
  do {                                                               \
    int i;                                                           \
    double start = Now();                                            \
    for (i = 0; i < (count); ++i) { body; }                          \
    printf("%s\"%s\": %.2f", first ? "" : ", ", name, (Now() - start) / (count)); \
    first = 0;                                                       \
  } while (0)

int main(void) {
  int first = 1, f;
  char host[MAX_PATH];
  HANDLE hostFile;
  DWORD n;
  FILETIME local, utc;
  QueryPerformanceFrequency(&Frequency);
  GetTempPathA(MAX_PATH, Base);
  /* Base ends in a backslash so that names join to it directly, and the process id keeps
     simultaneous runs apart. */
  sprintf(Base + strlen(Base), "costs%08lX\\", GetCurrentProcessId());
  CreateDirectoryA(Base, NULL);
  for (f = 0; f < FOLDERS; ++f) {
    char folder[MAX_PATH];
    sprintf(folder, "%sdir%02d", Base, f);
    CreateDirectoryA(folder, NULL);
  }
  for (f = 0; f < FILES; ++f) {
    sprintf(Paths[f], "%sdir%02d\\file%04d.dat", Base, f % FOLDERS, f);
    sprintf(Others[f], "%sdir%02d\\other%04d.dat", Base, f % FOLDERS, f);
  }
  memset(Buffer, 0x5A, sizeof Buffer);
  MakeWindow();
  /* Drains the window's start-up messages so they are not counted in the first measured loop. */
  Pump();

  /* A stand-in for the host file: the reads of one entry at a time, sequential. */
  sprintf(host, "%shost.bin", Base);
  hostFile = CreateFileA(host, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, NULL);
  /* Writes FILES records and then rewinds, so the four-read measurement moves sequentially through
     real data and never reaches the end of the file. */
  for (f = 0; f < FILES; ++f) WriteFile(hostFile, Buffer, 17 + 24 + DATA + 4, &n, NULL);
  SetFilePointer(hostFile, 0, NULL, FILE_BEGIN);

  printf("{");
  MEASURE("GetFileAttributesA (parent folder)", FILES,
          GetFileAttributesA(Base));
  MEASURE("CreateFileA (new file)", FILES,
          Handles[i] = CreateFileA(Paths[i], GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, NULL));
  MEASURE("WriteFile (4 KiB)", FILES, WriteFile(Handles[i], Buffer, DATA, &n, NULL));
  /* The DOS time conversion is inside each call because it is made once per entry. */
  MEASURE("SetFileTime (with DOS time conversion)", FILES,
          DosDateTimeToFileTime(0x5021, 0x6000, &local);
          LocalFileTimeToFileTime(&local, &utc); SetFileTime(Handles[i], NULL, NULL, &utc));
  MEASURE("CloseHandle (output file)", FILES, CloseHandle(Handles[i]));
  MEASURE("SetFileAttributesA (archive)", FILES,
          SetFileAttributesA(Paths[i], FILE_ATTRIBUTE_ARCHIVE));
  MEASURE("GetFileAttributesA (output file, after the close)", FILES,
          GetFileAttributesA(Paths[i]));
  /* The other way of giving the attributes: through the open handle, with the time, before the
     close (files of their own, made and closed outside the loop). */
  for (f = 0; f < FILES; ++f) {
    Handles[f] = CreateFileA(Others[f], GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    WriteFile(Handles[f], Buffer, DATA, &n, NULL);
  }
  /* FILE_BASIC_INFO is declared inside the loop body; its zeroed creation, access and change times
     leave those times as they are, so only the write time and the attributes are given. */
  MEASURE("SetFileInformationByHandle (time and attributes, open file)", FILES,
          FILE_BASIC_INFO basic; memset(&basic, 0, sizeof basic);
          DosDateTimeToFileTime(0x5021, 0x6000, &local); LocalFileTimeToFileTime(&local, &utc);
          basic.LastWriteTime.LowPart = utc.dwLowDateTime;
          basic.LastWriteTime.HighPart = (LONG)utc.dwHighDateTime;
          basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
          SetFileInformationByHandle(Handles[i], FileBasicInfo, &basic, sizeof basic));
  for (f = 0; f < FILES; ++f) CloseHandle(Handles[f]);
  /* SetFilePointer with distance 0 and FILE_CURRENT returns the position without moving it, so the
     pair costs what a test of position against size costs. */
  MEASURE("SetFilePointer + GetFileSize (position test)", FILES,
          SetFilePointer(hostFile, 0, NULL, FILE_CURRENT); GetFileSize(hostFile, NULL));
  MEASURE("ReadFile x4 (header, name, 4 KiB, checksum)", FILES,
          ReadFile(hostFile, Buffer, 17, &n, NULL); ReadFile(hostFile, Buffer, 24, &n, NULL);
          ReadFile(hostFile, Buffer, DATA, &n, NULL); ReadFile(hostFile, Buffer, 4, &n, NULL));
  MEASURE("PeekMessageA (empty queue)", FILES, Pump());
  MEASURE("InvalidateRect + UpdateWindow (bar repaint)", FILES,
          InvalidateRect(Window, NULL, TRUE); UpdateWindow(Window));
  /* Each run rewinds first, so the same first 512 KiB is read every time, from the cache. */
  MEASURE("ReadFile 512 KiB (cached)", 200,
          SetFilePointer(hostFile, 0, NULL, FILE_BEGIN);
          ReadFile(hostFile, Buffer, sizeof Buffer, &n, NULL));
  /* Each run appends 512 KiB, so the host file grows by 100 MiB over the 200 runs until it is
     deleted below. */
  MEASURE("WriteFile 512 KiB (new file)", 200,
          SetFilePointer(hostFile, 0, NULL, FILE_END);
          WriteFile(hostFile, Buffer, sizeof Buffer, &n, NULL));
  /* Even-indexed files here and odd ones in the next measurement, so each file is deleted once and
     each half counts FILES / 2 calls. */
  MEASURE("GetFileAttributesA + DeleteFileA (clean-up of a plain file)", FILES / 2,
          GetFileAttributesA(Paths[2 * i]); DeleteFileA(Paths[2 * i]));
  MEASURE("DeleteFileA alone", FILES / 2, DeleteFileA(Paths[2 * i + 1]));
  MEASURE("SetFileAttributesA (clear) + DeleteFileA", FILES,
          SetFileAttributesA(Others[i], 0); DeleteFileA(Others[i]));
  CloseHandle(hostFile);
  DeleteFileA(host);
  /* Folders can only be removed once their files are deleted above, and Base goes last. */
  for (f = 0; f < FOLDERS; ++f) {
    char folder[MAX_PATH];
    sprintf(folder, "%sdir%02d", Base, f);
    RemoveDirectoryA(folder);
  }
  RemoveDirectoryA(Base);
  printf("}\n");
  DestroyWindow(Window);
  return 0;
}
