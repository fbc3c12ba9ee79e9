// The free-space check before extraction: the system queries behind HasRoomFor.
#include <windows.h>

#include "format_size.h"
#include "free_space.h"
#include "run_state.h"

namespace {

typedef BOOL(WINAPI* GetDiskFreeSpaceExAProc)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER,
                                               PULARGE_INTEGER);

// Missing on the oldest systems, which only have GetDiskFreeSpaceA.
GetDiskFreeSpaceExAProc DiskFreeSpaceEx;
char DecimalSeparator = '.';

int64_t DriveFreeSpace(uint8_t driveNumber) {
  char root[4] = {char(driveNumber + 64), ':', '\\', 0};
  const char* rootPath = driveNumber ? root : nullptr;
  if (DiskFreeSpaceEx) {
    ULARGE_INTEGER available, total;
    if (!DiskFreeSpaceEx(rootPath, &available, &total, nullptr)) return -1;
    // Beyond 2^63 - 1 bytes the amount is as good as unlimited.
    if (available.QuadPart > uint64_t(INT64_MAX)) return INT64_MAX;
    return int64_t(available.QuadPart);
  }
  DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
  if (!GetDiskFreeSpaceA(rootPath, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                         &totalClusters))
    return -1;
  uint32_t clusterBytes = sectorsPerCluster * bytesPerSector;  // 32-bit, as the system sizes them
  return int64_t(uint64_t(clusterBytes) * freeClusters);
}

}  // namespace

void InitFreeSpace() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel) {
    FARPROC proc = GetProcAddress(kernel, "GetDiskFreeSpaceExA");
    DiskFreeSpaceEx = reinterpret_cast<GetDiskFreeSpaceExAProc>(reinterpret_cast<void (*)()>(proc));
  }
  // At most 4 characters with the NUL; an empty setting counts as unreadable.
  char separator[8];
  int n = GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL, separator, sizeof separator);
  if (n > 0 && n <= int(sizeof separator) && separator[0]) DecimalSeparator = separator[0];
}

StageResult CheckFreeSpace(int32_t totalSize) {
  static char text[DiskSpaceTextCap];
  if (HasRoomFor(WorkDir, totalSize, DriveFreeSpace, DecimalSeparator, text, DiskSpaceTextCap)) return StageOk();
  return StageResult{ErrorDiskFull, text};
}
