// The flagged file of a progress test package: tells through its exit code whether the process
// that started it still has a progress window when it starts.
//   0  no window of class "mksfxwindowclass" belongs to the parent process
//   3  the parent still has one
//   4  the parent process could not be found, or is not a test package ("progress*.exe")
#include <windows.h>

#include <tlhelp32.h>

#include <string.h>

namespace {

// The parent's id when the parent is a test package, else 0: a wrong parent would make the
// window search pass for nothing.
DWORD ParentPackageId() {
  DWORD self = GetCurrentProcessId(), parent = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  bool package = false;
  for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry)) {
    const char* name = strrchr(entry.szExeFile, '\\');
    name = name ? name + 1 : entry.szExeFile;
    if (entry.th32ProcessID == parent) package = !_strnicmp(name, "progress", 8);
  }
  CloseHandle(snapshot);
  return package ? parent : 0;
}

struct Search {
  DWORD Owner;
  bool Found;
};

BOOL CALLBACK Look(HWND window, LPARAM data) {
  Search* search = reinterpret_cast<Search*>(data);
  char name[32];
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == search->Owner && GetClassNameA(window, name, sizeof name) &&
      !strcmp(name, "mksfxwindowclass"))
    search->Found = true;
  return TRUE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Search search{ParentPackageId(), false};
  if (!search.Owner) return 4;
  EnumWindows(Look, reinterpret_cast<LPARAM>(&search));
  return search.Found ? 3 : 0;
}
