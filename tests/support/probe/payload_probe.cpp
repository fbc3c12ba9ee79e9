// payload_probe.exe: the file a test package flags to run. It records what it was given and what
// it finds, then exits with a chosen code.
//
// Environment:
//   SFXPROBE_REPORT  file to write the report to (nothing is written without it)
//   SFXPROBE_EXIT    exit code, a 32-bit number in decimal (a leading "-" allowed) or 0x hex
//   SFXPROBE_ACTION  optional actions, separated by ";", done after the report is written:
//                      create:NAME  makes a file NAME (relative to the working directory)
//                      delete:NAME  deletes the file NAME
//
// Report lines, fields separated by one tab:
//   cmdline  <GetCommandLineA, raw>
//   argv     <argument i of the C runtime's argv, from 1>          (one line per argument)
//   argvw    <argument i of CommandLineToArgvW, from 1, in ANSI>   (one line per argument)
//   cwd      <GetCurrentDirectoryA>
//   dacl     <the working directory's access list as the system reads it back, in its
//            descriptor language, or "error N">
//   entry    <path below cwd>  <size>  <local DOS date-time, 8 hex>  <UTC FILETIME, 16 hex>
//            <attributes, 8 hex>          (one line per file and directory, depth first)
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

std::string Env(const char* name) {
  char buffer[32768];
  DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  return n && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

bool ParseCode(const std::string& text, DWORD* code) {
  const char* p = text.c_str();
  bool negative = *p == '-';
  if (negative) ++p;
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (!*p) return false;
  unsigned long long value = 0;
  for (; *p; ++p) {
    int digit = *p >= '0' && *p <= '9' ? *p - '0'
                : base == 16 && *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
                : base == 16 && *p >= 'A' && *p <= 'F' ? *p - 'A' + 10
                                                       : -1;
    if (digit < 0 || digit >= base) return false;
    value = value * base + digit;
    if (value > 0xFFFFFFFFull) return false;
  }
  *code = negative ? DWORD(0u - DWORD(value)) : DWORD(value);
  return true;
}

// Depth and count are capped, and links are not followed: run from an ordinary folder under
// Wine, the tree below can reach the whole Unix file system through drive Z:.
const int MaxDepth = 16;
const size_t MaxEntries = 10000;

void ListBelow(const std::string& root, const std::string& relative, std::string* out, int depth = 0) {
  static size_t entries = 0;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((root + relative + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!strcmp(found.cFileName, ".") || !strcmp(found.cFileName, "..")) continue;
    if (++entries > MaxEntries) break;
    std::string path = relative + found.cFileName;
    FILETIME local;
    WORD date = 0, time = 0;
    FileTimeToLocalFileTime(&found.ftLastWriteTime, &local);
    FileTimeToDosDateTime(&local, &date, &time);
    char line[128];
    snprintf(line, sizeof line, "\t%lu\t%08lX\t%08lX%08lX\t%08lX\n", found.nFileSizeLow,
             (unsigned long)date << 16 | time, found.ftLastWriteTime.dwHighDateTime,
             found.ftLastWriteTime.dwLowDateTime, found.dwFileAttributes);
    *out += "entry\t" + path + line;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && depth < MaxDepth)
      ListBelow(root, path + "\\", out, depth + 1);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

std::string AccessList(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  DWORD code = GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                     nullptr, &dacl, nullptr, &descriptor);
  char* text = nullptr;
  if (code == ERROR_SUCCESS &&
      !ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &text, nullptr))
    code = GetLastError();
  std::string result = code == ERROR_SUCCESS ? text : "error " + std::to_string(code);
  LocalFree(text);
  LocalFree(descriptor);
  return result;
}

void DoActions(const std::string& actions) {
  size_t start = 0;
  while (start < actions.size()) {
    size_t end = actions.find(';', start);
    if (end == std::string::npos) end = actions.size();
    std::string action = actions.substr(start, end - start);
    start = end + 1;
    if (action.compare(0, 7, "create:") == 0) {
      HANDLE h = CreateFileA(action.c_str() + 7, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      DWORD put;
      if (h != INVALID_HANDLE_VALUE) WriteFile(h, "probe", 5, &put, nullptr), CloseHandle(h);
    } else if (action.compare(0, 7, "delete:") == 0) {
      DeleteFileA(action.c_str() + 7);
    }
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::string report = "cmdline\t";
  report += GetCommandLineA();
  for (int i = 1; i < __argc; ++i) report += std::string("\nargv\t") + __argv[i];
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) {
      char narrow[4096];
      int n = WideCharToMultiByte(CP_ACP, 0, wide[i], -1, narrow, sizeof narrow, nullptr, nullptr);
      report += "\nargvw\t" + std::string(narrow, n > 0 ? size_t(n - 1) : 0);
    }
    LocalFree(wide);
  }
  char cwd[MAX_PATH + 1];
  DWORD n = GetCurrentDirectoryA(sizeof cwd, cwd);
  std::string dir(cwd, n && n < sizeof cwd ? n : 0);
  report += "\ncwd\t" + dir + "\ndacl\t" + AccessList(dir) + "\n";
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  ListBelow(dir, "", &report);

  std::string reportPath = Env("SFXPROBE_REPORT");
  if (!reportPath.empty()) {
    HANDLE h = CreateFileA(reportPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD put = 0;
    if (h != INVALID_HANDLE_VALUE) {
      WriteFile(h, report.data(), DWORD(report.size()), &put, nullptr);
      CloseHandle(h);
    }
  }
  DoActions(Env("SFXPROBE_ACTION"));

  DWORD code = 0;
  ParseCode(Env("SFXPROBE_EXIT"), &code);
  ExitProcess(code);
}
