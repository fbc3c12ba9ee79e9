/*
 * Names, creates and removes the run's workspace folder, doing every file-system access through
 * the FileSystem table it is given. CreateWorkspace builds names with ComposeWorkDir from
 * WorkspaceNumber and asks for a new private folder until one is free or a failure is not a taken
 * name. At the end, CleanUpWorkspace deletes the listed files with DeleteListedFiles and then
 * removes the folders with DeleteTree, repeating with growing pauses while something holds them.
 * DeleteTree and ClearDirectory share the file-scope TreePath and TreeTally, so only one tree walk
 * can run at a time.
 */
#include "workspace.h"

#include <string.h>


bool ComposeWorkDir(const FileSystem* fs, const char* tempPath, uint32_t number, char* out, uint32_t cap) {
  uint32_t n = uint32_t(strlen(tempPath));
  bool slash = !EndsWithBackslash(fs, tempPath, n);
  // Counts the path, the optional backslash, "~sfx", 8 digits, the closing backslash and the NUL.
  // For example, a 20-character temporary path without a backslash needs 35 bytes.
  if (n + (slash ? 1 : 0) + 4 + 8 + 1 + 1 > cap) return false;
  memcpy(out, tempPath, n);
  if (slash) out[n++] = '\\';
  memcpy(out + n, "~sfx", 4);
  n += 4;
  // Eight nibbles from the top down, so the number 0x1A2B gives "00001A2B".
  for (int shift = 28; shift >= 0; shift -= 4) out[n++] = "0123456789ABCDEF"[number >> shift & 0xF];
  out[n++] = '\\';
  out[n] = 0;
  return true;
}

uint32_t WorkspaceNumber(uint32_t pid, uint32_t seed, uint32_t attempt) {
  // The first name depends only on the process id; the seed matters from attempt 1 on.
  if (attempt == 0) return pid;
  // A bijective mix of seed and attempt: distinct attempts give distinct numbers.
  uint32_t x = seed + attempt * 0x9E3779B9u;
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return x;
}

uint32_t CreateWorkspace(const FileSystem* fs, const char* tempPath, uint32_t pid, uint32_t seed, char* out,
                         uint32_t cap) {
  EnsureDirectory(fs, tempPath);
  // This value is returned unchanged only if no attempt runs.
  uint32_t code = ErrorFilenameExcedRange;
  for (uint32_t attempt = 0; attempt < WorkspaceAttempts; ++attempt) {
    if (!ComposeWorkDir(fs, tempPath, WorkspaceNumber(pid, seed, attempt), out, cap)) {
      out[0] = 0;
      return ErrorFilenameExcedRange;
    }
    uint32_t length = uint32_t(strlen(out));
    // The folder is made without its trailing backslash, which is put back only on success. On
    // failure, out keeps the name without it, as the caller reports it.
    out[length - 1] = 0;
    code = fs->MakePrivateDirectory(fs, out);
    if (code == 0) {
      out[length - 1] = '\\';
      return 0;
    }
    // A taken name moves on to the next number, and any other code stops at once. After 16 taken
    // names, the last code is returned.
    if (code != ErrorAlreadyExists && code != ErrorFileExists) break;
  }
  return code;
}

bool ComposeWorkspaceSddl(const char* userSid, char* out, uint32_t cap) {
  static const char Head[] = "D:P(A;OICI;FA;;;";
  static const char Tail[] = ")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  out[0] = 0;
  uint32_t n = uint32_t(strlen(userSid));
  // The SID must start with "S-1-" and have at least one more character, and the rest may be only
  // digits and dashes, so no parenthesis or semicolon reaches the descriptor text.
  if (n < 5 || memcmp(userSid, "S-1-", 4) != 0) return false;
  for (uint32_t i = 4; i < n; ++i)
    if ((userSid[i] < '0' || userSid[i] > '9') && userSid[i] != '-') return false;
  // sizeof Tail counts its NUL, so a 40-character SID needs 16 + 40 + 34 = 90 bytes.
  if (sizeof Head - 1 + n + sizeof Tail > cap) return false;
  memcpy(out, Head, sizeof Head - 1);
  memcpy(out + sizeof Head - 1, userSid, n);
  memcpy(out + sizeof Head - 1 + n, Tail, sizeof Tail);
  return true;
}

bool IsInUseCode(uint32_t code) {
  return code == ErrorAccessDenied || code == ErrorSharingViolation || code == ErrorLockViolation;
}

namespace {

void Tally(CleanUpTally* tally, uint32_t code) {
  if (!tally) return;
  // Each code sets at most one flag, and within a pass the flags only go from false to true.
  if (code == 0) tally->Removed = true;
  if (IsInUseCode(code)) tally->InUse = true;
  if (code == ErrorDirNotEmpty) tally->NotEmpty = true;
}

bool IsPlainDirectory(uint32_t attributes) {
  // Unreadable attributes, and a directory that is also a reparse point, both fail the check.
  return attributes != InvalidAttributes &&
         (attributes & (AttributeDirectory | AttributeReparsePoint)) == AttributeDirectory;
}

}  // namespace

void DeleteListedFiles(const FileSystem* fs, const char* list, uint32_t length, const char* workDir,
                       CleanUpTally* tally) {
  uint32_t base = uint32_t(strlen(workDir));
  // An empty workDir would make every listed path count as below it, so it deletes nothing.
  if (base == 0 || !list) return;
  char path[MaxPathChars + 1];
  // The folder part (up to its last separator) of the last path whose folders all passed.
  char checked[MaxPathChars + 1];
  uint32_t checkedLength = 0;
  const char* end = list + length;
  for (const char* line = list; line < end;) {
    const char* cr = static_cast<const char*>(memchr(line, '\r', size_t(end - line)));
    // Text after the last CR has no CR of its own and ends the loop here.
    if (!cr) break;
    uint32_t n = uint32_t(cr - line);
    const char* from = line;
    line = cr + 1;
    // A path must be longer than workDir, fit the buffer and start with workDir byte for byte; any
    // other path is skipped.
    if (n <= base || n > uint32_t(MaxPathChars) || memcmp(from, workDir, base) != 0) continue;
    memcpy(path, from, n);
    path[n] = 0;

    // Windows separates folders with "/" as well as "\"; a trail byte is no separator.
    uint32_t separators[MaxPathChars];
    uint32_t count = 0;
    // The scan starts at base - 1, the workspace's own backslash, and a lead byte makes it step
    // over its trail byte.
    for (uint32_t i = base - 1; i < n;) {
      if (path[i] == '\\' || path[i] == '/') separators[count++] = i;
      i += (fs->IsLeadByte(fs, uint8_t(path[i])) && i + 1 < n) ? 2 : 1;
    }
    if (count == 0) continue;  // workDir without its trailing backslash
    uint32_t folder = separators[count - 1] + 1;  // base - 1 is the workspace's own backslash
    // A path ending in a separator names a folder, not a file.
    if (folder == n) continue;
    // Folders are checked again only when the folder part differs from the cached one. For
    // example, after "W\a\b\x" passed, "W\a\c\y" shares the prefix "W\a\", so only "W\a\c" is
    // read.
    if (folder != checkedLength || memcmp(path, checked, folder) != 0) {
      uint32_t same = 0;
      while (same < folder && same < checkedLength && path[same] == checked[same]) ++same;
      bool plain = true;
      for (uint32_t k = 0; k < count && plain; ++k) {
        uint32_t at = separators[k];
        if (at < same) continue;  // a folder of the last path, checked then
        // The path is cut at the separator to test that folder, then the byte is restored from the
        // list.
        path[at] = 0;
        plain = IsPlainDirectory(fs->GetAttributes(fs, path));
        path[at] = from[at];
      }
      // A missing folder, a non-directory or a link skips the file and empties the cache, so the
      // next path is checked from the top.
      if (!plain) {
        checkedLength = 0;
        continue;
      }
      memcpy(checked, path, folder);
      checkedLength = folder;
    }

    uint32_t attributes = fs->GetAttributes(fs, path);
    if (attributes == InvalidAttributes || (attributes & (AttributeDirectory | AttributeReparsePoint)))
      continue;
    // Read-only, hidden and system attributes could refuse the removal, so they are cleared first.
    if (attributes & (AttributeReadOnly | AttributeHidden | AttributeSystem)) fs->SetAttributes(fs, path, 0);
    Tally(tally, fs->RemoveFile(fs, path));
  }
}

namespace {

// The tree walk's shared path buffer. Entries whose path would not fit are passed over.
const uint32_t TreePathCap = 2 * (uint32_t(MaxPathChars) + 1);
// Each recursion level appends to this buffer and cuts it back to its own length before the next
// entry.
char TreePath[TreePathCap];
// The tally of the current DeleteTree, read by every level of the recursion.
CleanUpTally* TreeTally;

bool IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// TreePath holds a directory with a trailing backslash. Removes its visible subdirectories depth
// first (never a file, never a hidden, system, volume-label or link entry), then the directory.
bool ClearDirectory(const FileSystem* fs) {
  uint32_t length = uint32_t(strlen(TreePath));
  // Without room for the pattern, the listing is skipped and only the directory's own removal is
  // tried.
  if (length + 4 <= TreePathCap) {
    memcpy(TreePath + length, "*.*", 4);
    SearchRef search;
    FoundEntry found;
    bool listed = fs->FindFirstEntry(fs, TreePath, &search, &found);
    // The pattern is cut off at once, so the buffer names the directory again for its children.
    TreePath[length] = 0;
    if (listed) {
      do {
        if (found.Attributes &
            (AttributeHidden | AttributeSystem | AttributeVolumeLabel | AttributeReparsePoint))
          continue;
        if (!(found.Attributes & AttributeDirectory) || IsDotName(found.Name)) continue;
        uint32_t name = uint32_t(strlen(found.Name));
        if (length + name + 2 > TreePathCap) continue;
        memcpy(TreePath + length, found.Name, name + 1);
        fs->SetAttributes(fs, TreePath, 0);
        TreePath[length + name] = '\\';
        TreePath[length + name + 1] = 0;
        // The child's result is ignored: a folder left below shows up as this directory's failed
        // removal.
        ClearDirectory(fs);
        TreePath[length] = 0;
      } while (fs->FindNextEntry(fs, search, &found));
      fs->EndFind(fs, search);
    }
  }
  // The trailing backslash is dropped for the removal; both callers end TreePath with one, so
  // length is at least 1.
  TreePath[length - 1] = 0;
  uint32_t code = fs->RemoveEmptyDirectory(fs, TreePath);
  Tally(TreeTally, code);
  return code == 0;
}

}  // namespace

bool DeleteTree(const FileSystem* fs, const char* path, CleanUpTally* tally) {
  const char* first = path;
  while (*first && uint8_t(*first) <= 0x20) ++first;
  // A path of only blanks and control bytes, an empty one included, touches nothing.
  if (!*first) return true;
  uint32_t length = uint32_t(strlen(path));
  bool slash = !EndsWithBackslash(fs, path, length);
  if (length + (slash ? 1 : 0) + 1 > TreePathCap) return false;
  memcpy(TreePath, path, length);
  // In both cases TreePath[length] ends up as the place of the backslash: a path that ends with
  // one steps back onto it, and one without points just past the copy.
  if (!slash) --length;
  TreePath[length] = 0;
  uint32_t attributes = fs->GetAttributes(fs, TreePath);
  // A root that is a link is refused. A missing root goes on, and its removal returns the system's
  // code.
  if (attributes != InvalidAttributes && (attributes & AttributeReparsePoint)) return false;
  TreePath[length] = '\\';
  TreePath[length + 1] = 0;
  TreeTally = tally;
  return ClearDirectory(fs);
}

bool CleanUpWorkspace(const FileSystem* fs, const CleanUpClock* clock, const char* list, uint32_t length,
                      const char* workDir) {
  uint32_t start = 0;
  uint32_t pause = CleanUpFirstPause;
  for (bool first = true;; first = false) {
    CleanUpTally tally = {};
    DeleteListedFiles(fs, list, length, workDir, &tally);
    // With no workspace, only the listed files are tried, once.
    if (!workDir[0]) return false;
    if (DeleteTree(fs, workDir, &tally)) return true;
    // A retry happens only when something was in use, or a folder was not empty in a pass that
    // removed something.
    if (!tally.InUse && !(tally.NotEmpty && tally.Removed)) return false;
    uint32_t now = clock->Now(clock->Context);
    // The clock starts when the first pass ends, so that pass's own time does not count.
    if (first) start = now;
    // Unsigned subtraction keeps the difference right across a wrap of the clock.
    uint32_t waited = now - start;
    if (waited >= CleanUpWaitLimit) return false;
    // Pauses run 10, 20, 40, 80, 100, 100 ms and so on, and the last is cut to what remains of the
    // 2000 ms.
    clock->Pause(clock->Context, pause < CleanUpWaitLimit - waited ? pause : CleanUpWaitLimit - waited);
    pause = pause * 2 < CleanUpLongestPause ? pause * 2 : CleanUpLongestPause;
  }
}
