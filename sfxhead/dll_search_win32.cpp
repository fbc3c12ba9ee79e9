// The DLL search of the process. Every DLL the head imports is a known DLL of the system (from
// Windows 7 on), loaded from the system folder before the entry runs, whatever lies beside the
// package; a function that a known DLL forwards elsewhere is looked up by name only after
// RestrictDllSearch (tests/hardening/import_table.py keeps the import table so).
#include <windows.h>

#include "dll_search.h"

namespace {

bool SearchRestricted;

// A kernel32 or advapi32 function by name: through a plain function type, so that the cast from
// FARPROC is not a warned one.
void (*Find(const char* module, const char* name))() {
  HMODULE loaded = GetModuleHandleA(module);
  return loaded ? reinterpret_cast<void (*)()>(GetProcAddress(loaded, name)) : nullptr;
}

}  // namespace

// Looked up by name: systems without these functions still run the head.
void RestrictDllSearch() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  typedef BOOL(WINAPI * SetDllDirectoryFn)(LPCSTR);
  if (void (*found)() = Find("kernel32.dll", "SetDefaultDllDirectories")) {
    SearchRestricted =
        reinterpret_cast<SetDefaultDllDirectoriesFn>(found)(0x00000800) != FALSE;  // LOAD_LIBRARY_SEARCH_SYSTEM32
    if (SearchRestricted) return;
  }
  if (void (*found)() = Find("kernel32.dll", "SetDllDirectoryA")) reinterpret_cast<SetDllDirectoryFn>(found)("");
}

bool SystemRandom(uint32_t* value) {
  typedef BOOLEAN(WINAPI * RtlGenRandomFn)(void*, ULONG);
  if (!SearchRestricted) return false;
  void (*found)() = Find("advapi32.dll", "SystemFunction036");
  return found && reinterpret_cast<RtlGenRandomFn>(found)(value, sizeof *value);
}
