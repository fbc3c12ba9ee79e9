// sfxbuild: makes a self-extracting package from a head and a folder, checks and extracts packages.
// The commands are the rows of Commands() below; cli.h has the conventions they share.
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "archive_format.h"
#include "cli.h"
#include "messages.h"
#include "pack.h"
#include "sfx_version.h"

namespace {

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

// This program's own path with symbolic links resolved, or "" when it cannot be told.
std::string OwnPath() {
#ifdef _WIN32
  char path[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return std::string();
  return std::string(path, n);
#else
  // The kernel's link names the file itself, never a symbolic link to it.
  std::vector<char> path(4096);
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || size_t(n) >= path.size()) return std::string();
  return std::string(path.data(), size_t(n));
#endif
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where pack looks for the head when --head is not given, in this order: sfxhead.exe beside this
// program (the Windows zip, a build tree); then, outside Windows, share/sfxhead/sfxhead.exe of
// the prefix this program is installed in (PREFIX/bin/sfxbuild), taken from its real location so
// that a symbolic link to it elsewhere finds the same head.
std::vector<std::string> DefaultHeads() {
  std::string self = OwnPath();
#ifdef _WIN32
  size_t cut = self.find_last_of("\\/");
#else
  size_t cut = self.find_last_of('/');
#endif
  if (cut == std::string::npos) return {};
  std::string folder = self.substr(0, cut);
  std::vector<std::string> heads = {folder + "/sfxhead.exe"};
#ifdef _WIN32
  heads[0][cut] = '\\';
#else
  size_t up = folder.find_last_of('/');
  if (up != std::string::npos)
    heads.push_back(folder.substr(0, up) + "/share/sfxhead/sfxhead.exe");
#endif
  return heads;
}

// The --codepage of a command: 0 when absent; -1 after a usage error, reported.
int CodePageOption(const char* command, const ParsedArguments& args) {
  const std::string* codePage = args.Find("--codepage");
  if (!codePage) return 0;
  int64_t n = 0;
  if (!ParseNumber(codePage->c_str(), 65535, &n) || n == 0) {
    UsageError(std::string(command) + ": --codepage takes a Windows code page number, such as 1252, not '" +
               *codePage + "'");
    return -1;
  }
  return int(n);
}

int Pack(const ParsedArguments& args) {
  PackOptions o;
  o.Output = *args.Find("-o");
  o.RunName = *args.Find("--run");
  o.Dir = args.Operands[0];
  if ((o.CodePage = CodePageOption("pack", args)) < 0) return ExitUsage;

  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch && *epoch && !ParseNumber(epoch, int64_t(1) << 40, &o.SourceDateEpoch))
    return Failure("SOURCE_DATE_EPOCH must be a whole number of seconds, not \"" +
                   std::string(epoch) + "\"");

  if (const std::string* head = args.Find("--head")) {
    o.Head = *head;
  } else {
    std::vector<std::string> heads = DefaultHeads();
    for (const std::string& h : heads) {
      if (IsFile(h)) {
        o.Head = h;
        break;
      }
    }
    if (o.Head.empty()) {
      std::string where = heads.empty()       ? "this program's folder is unknown"
                          : heads.size() == 1 ? "\"" + heads[0] + "\" does not exist"
                                              : "neither \"" + heads[0] + "\" nor \"" + heads[1] +
                                                    "\" exists";
      return Failure("no head: " + where + "; give --head HEAD.exe");
    }
  }
  std::string error;
  if (!PackDirectory(o, &error)) return Failure(error);
  return ExitDone;
}

int List(const ParsedArguments& args) {
  int codePage = CodePageOption("list", args);
  if (codePage < 0) return ExitUsage;
  std::vector<ListedEntry> entries;
  std::string error;
  bool sound = ListPackage(args.Operands[0], &entries, &error, codePage);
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
  return ExitDone;
}

int Extract(const ParsedArguments& args) {
  int codePage = CodePageOption("extract", args);
  if (codePage < 0) return ExitUsage;
  std::string error;
  if (!ExtractPackage(args.Operands[0], args.Operands[1], &error, codePage)) return Failure(Printable(error));
  return ExitDone;
}

// One row per command: the parser, the usage lines and the help come from here, and the man
// page, sfxbuild.1, has a section for each.
std::vector<Command> Commands() {
  return {
      {"pack", "joins the head and every file below a folder into one package",
       "-o OUT.exe --run NAME [--head HEAD.exe] [--codepage N] DIR",
       {{"-o", "OUT.exe", true, "the package to write"},
        {"--run", "NAME", true, "the stored name of the file to start (\\ or / between folders)"},
        {"--head", "HEAD.exe", false, "the head to use instead of the installed one"},
        {"--codepage", "N", false, "the Windows code page to store names in (e.g. 1252)"}},
       {"DIR"},
       nullptr,
       "Every file below DIR is stored under its relative name, in byte order of the names;\n"
       "empty folders are passed over. Names must be plain ASCII unless --codepage is given.\n"
       "The head is sfxhead.exe beside sfxbuild, else ../share/sfxhead/sfxhead.exe from the\n"
       "folder sfxbuild is installed in. SOURCE_DATE_EPOCH, when set, replaces every file's\n"
       "modification time, for reproducible packages. On a failure no OUT.exe is left.\n",
       Pack},
      {"list", "prints the entries of a package and checks it", "[--codepage N] FILE",
       {{"--codepage", "N", false, "the Windows code page the names are in (as given to pack)"}},
       {"FILE"},
       nullptr,
       "Prints one line per entry (run flag, size, date-time, attributes, name) and a total,\n"
       "checks every checksum and everything the head would refuse, and exits 0 only for a\n"
       "sound package. Names are read as on a Windows system whose ANSI code page is N (its\n"
       "double-byte characters, its letters in either case); without --codepage, bytes beyond\n"
       "ASCII are single characters that match only themselves.\n",
       List},
      {"extract", "writes the entries of a package below a folder, running nothing", "[--codepage N] FILE DIR",
       {{"--codepage", "N", false, "the Windows code page the names are in (as given to pack)"}},
       {"FILE", "DIR"},
       nullptr,
       "Writes every entry of FILE below DIR as the package would on Windows (made when\n"
       "missing; it must be empty), without running anything; refuses, leaving nothing, a\n"
       "package that list refuses. A \\ in a stored name separates folders; times are the\n"
       "stored date-times read as local time; read-only entries get no write permission.\n",
       Extract},
  };
}

}  // namespace

int main(int argc, char** argv) {
  return RunCommandLine(Commands(), SFX_VERSION, argc, argv);
}
