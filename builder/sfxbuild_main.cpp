// sfxbuild: makes a self-extracting package from a head and a folder, checks and extracts packages.
// Exit status: 0 done, 1 bad input or an unsound package, 2 a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "archive_format.h"
#include "pack.h"

namespace {

const char Usage[] =
    "usage: sfxbuild pack -o OUT.exe --run NAME [--head HEAD.exe] [--codepage N] DIR\n"
    "       sfxbuild list FILE\n"
    "       sfxbuild extract FILE DIR\n"
    "       sfxbuild --help\n"
    "\n"
    "pack  joins the head and every file below DIR into OUT.exe. NAME is the stored name of\n"
    "      the file to start (folders separated by \\ or /). The head defaults to sfxhead.exe\n"
    "      beside sfxbuild. Names must be plain ASCII unless --codepage gives the Windows code\n"
    "      page to store them in (e.g. 1252). SOURCE_DATE_EPOCH, when set, replaces every\n"
    "      file's modification time.\n"
    "list  prints every entry of FILE (run flag, size, date-time, attributes, name) and checks\n"
    "      it; exits 0 only for a sound package.\n"
    "extract  writes every entry of FILE below DIR as the package would on Windows (made when\n"
    "      missing; it must be empty), without running anything; refuses, leaving nothing, a\n"
    "      package that list refuses.\n";

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "sfxbuild: %s\n%s", problem.c_str(), Usage);
  return 2;
}

int Failure(const std::string& problem) {
  std::fprintf(stderr, "sfxbuild: %s\n", problem.c_str());
  return 1;
}

bool ParseNumber(const char* text, int64_t limit, int64_t* value) {
  if (!*text) return false;
  int64_t v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > limit) return false;
  }
  *value = v;
  return true;
}

// The folder holding this program, with a trailing separator, or "" when it cannot be told.
std::string OwnFolder() {
#ifdef _WIN32
  char path[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return std::string();
  std::string s(path, n);
  size_t cut = s.find_last_of("\\/");
#else
  std::vector<char> path(4096);
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || size_t(n) >= path.size()) return std::string();
  std::string s(path.data(), size_t(n));
  size_t cut = s.find_last_of('/');
#endif
  return cut == std::string::npos ? std::string() : s.substr(0, cut + 1);
}

bool Exists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

int Pack(int argc, char** argv) {
  PackOptions o;
  bool haveOutput = false, haveRun = false, haveHead = false, haveCodePage = false, haveDir = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](bool* seen, std::string* into) {
      if (*seen) return std::string(arg + " is given twice");
      if (i + 1 >= argc) return std::string(arg + " needs a value");
      *seen = true;
      *into = argv[++i];
      return std::string();
    };
    std::string problem, codePage;
    if (arg == "-o") problem = value(&haveOutput, &o.Output);
    else if (arg == "--run") problem = value(&haveRun, &o.RunName);
    else if (arg == "--head") problem = value(&haveHead, &o.Head);
    else if (arg == "--codepage") {
      problem = value(&haveCodePage, &codePage);
      int64_t n = 0;
      if (problem.empty() && (!ParseNumber(codePage.c_str(), 65535, &n) || n == 0))
        problem = "--codepage takes a Windows code page number, such as 1252";
      o.CodePage = int(n);
    } else if (arg.size() > 1 && arg[0] == '-') {
      problem = "unknown option " + arg;
    } else if (haveDir) {
      problem = "only one folder can be packed";
    } else {
      haveDir = true;
      o.Dir = arg;
    }
    if (!problem.empty()) return UsageError(problem);
  }
  if (!haveOutput) return UsageError("pack needs -o OUT.exe");
  if (!haveRun) return UsageError("pack needs --run NAME");
  if (!haveDir) return UsageError("pack needs the folder DIR to pack");

  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch && *epoch && !ParseNumber(epoch, int64_t(1) << 40, &o.SourceDateEpoch))
    return Failure("SOURCE_DATE_EPOCH must be a whole number of seconds, not \"" +
                   std::string(epoch) + "\"");

  if (!haveHead) {
    o.Head = OwnFolder() + "sfxhead.exe";
    if (!Exists(o.Head))
      return Failure("no head: \"" + o.Head + "\" does not exist; give --head HEAD.exe");
  }
  std::string error;
  if (!PackDirectory(o, &error)) return Failure(error);
  return 0;
}

// Control bytes of hostile names are shown as \xNN; other bytes go out as stored.
std::string Printable(const std::string& name) {
  std::string s;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      s += hex;
    } else {
      s += char(c);
    }
  }
  return s;
}

int List(int argc, char** argv) {
  if (argc != 3) return UsageError("list takes exactly one FILE");
  std::vector<ListedEntry> entries;
  std::string error;
  bool sound = ListPackage(argv[2], &entries, &error);
  int64_t total = 0;
  for (const ListedEntry& e : entries) {
    DosTime t = UnpackDosDateTime(e.DosDateTime);
    std::printf("%s %10ld %04d-%02d-%02d %02d:%02d:%02d %08X %s%s\n", e.RunFlag ? "run" : "-  ",
                long(e.DataSize), t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second,
                unsigned(e.Attributes), Printable(e.Name).c_str(),
                e.ChecksumOk ? "" : "  (bad checksum)");
    total += e.DataSize;
  }
  std::printf("%u entries, %lld bytes of data\n", unsigned(entries.size()), (long long)total);
  if (!sound) return Failure(Printable(error));
  return 0;
}

int Extract(int argc, char** argv) {
  if (argc != 4) return UsageError("extract takes FILE and DIR");
  std::string error;
  if (!ExtractPackage(argv[2], argv[3], &error)) return Failure(Printable(error));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError("no command given");
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (command == "pack") return Pack(argc, argv);
  if (command == "list") return List(argc, argv);
  if (command == "extract") return Extract(argc, argv);
  return UsageError("unknown command " + command);
}
