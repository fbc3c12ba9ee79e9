// The temporary folder and the head's own path, read in UTF-16 and put into the ANSI code page
// with a check that nothing was lost on the way. The ANSI calls (GetTempPathA,
// GetModuleFileNameA) give a best-fit or "?" stand-in for a character outside the code page: a
// user name such as "Łukasz" under code page 1252 would put the workspace in a new folder
// C:\Users\Lukasz (made as its missing parents are) and the package would look for itself in a
// folder that is not there.
#include <windows.h>

#include <string.h>

#include "ansi_path.h"
#include "finish_run.h"
#include "run_state.h"

namespace {

// Room for the UTF-16 paths read here, and for a short form, which can be longer than its long
// one ("a b" gives "AB~1").
const uint32_t WidePathCap = 261;

uint32_t LastErrorOr(uint32_t fallback) {
  DWORD code = GetLastError();
  return code ? code : fallback;
}

enum Spelling { Exact, Substituted, TooLong };

// path in the ANSI code page into out (cap bytes): "?" for each character the code page lacks,
// no best fit. Out is empty when it does not fit.
Spelling Spell(const wchar_t* path, char* out, uint32_t cap) {
  // UTF-8 as the ANSI code page (Windows 10 1903 on) spells everything and takes neither the
  // flag nor a default character.
  bool utf8 = GetACP() == CP_UTF8;
  BOOL substituted = FALSE;
  if (WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, path, -1, out, int(cap),
                          utf8 ? nullptr : "?", utf8 ? nullptr : &substituted) <= 0) {
    out[0] = 0;
    return TooLong;
  }
  return substituted ? Substituted : Exact;
}

}  // namespace

uint32_t AnsiPathOf(const wchar_t* path, char* out, uint32_t cap) {
  Spelling spelled = Spell(path, out, cap);
  if (spelled == Exact) return 0;
  // The short form, which the system keeps on most system drives, is plain ASCII. It names the
  // same file or folder, so a workspace made with it lies in the real temporary folder.
  wchar_t shortPath[WidePathCap];
  char shortAnsi[WidePathCap * 2];
  DWORD n = GetShortPathNameW(path, shortPath, WidePathCap);
  if (n > 0 && n < WidePathCap && Spell(shortPath, shortAnsi, sizeof shortAnsi) == Exact) {
    size_t length = strlen(shortAnsi);
    if (length < cap) {
      memcpy(out, shortAnsi, length + 1);
      return 0;
    }
  }
  return spelled == TooLong ? ERROR_FILENAME_EXCED_RANGE : 0;
}

uint32_t FetchTempPath(char* out) {
  wchar_t temp[TempPathCap];
  out[0] = 0;
  SetLastError(0);
  DWORD n = GetTempPathW(TempPathCap, temp);
  if (n == 0) return LastErrorOr(ERROR_PATH_NOT_FOUND);
  if (n >= TempPathCap) return ERROR_FILENAME_EXCED_RANGE;
  return AnsiPathOf(temp, out, TempPathCap + 1);
}

uint32_t FetchHostPath(char* buffer) {
  wchar_t path[HostPathCap];
  SetLastError(0);
  DWORD n = GetModuleFileNameW(nullptr, path, HostPathCap);
  uint32_t code = n ? 0 : LastErrorOr(ERROR_INVALID_FUNCTION);
  if (n >= HostPathCap) code = ERROR_INSUFFICIENT_BUFFER;
  // A cut path still names the package in the message (Windows XP leaves it unterminated).
  path[n < HostPathCap ? n : HostPathCap - 1] = 0;
  uint32_t spelled = AnsiPathOf(path, buffer, HostPathCap);
  return code ? code : spelled;
}
