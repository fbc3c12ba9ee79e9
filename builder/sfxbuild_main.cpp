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
#include "native.h"
#include "pack.h"
#include "sfx_version.h"

namespace {

// The encoding named in errors about option text; it matches what the pack help says about texts.
std::string TextEncoding() {
#ifdef _WIN32
  return "the ANSI code page";
#else
  return "UTF-8";
#endif
}

// Accepts only decimal digits, with no sign or blanks; empty text fails, and *value is left
// untouched on any failure. The limit is checked after each digit, so "65536" with limit 65535
// fails on its last digit, and v never grows past limit * 10 + 9.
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
  // A result above MAX_PATH means the path was cut to the buffer's size, so it is treated as
  // unknown.
  if (n == 0 || n > MAX_PATH) return std::string();
  return std::string(path, n);
#else
  // The kernel's link names the file itself, never a symbolic link to it.
  std::vector<char> path(4096);
  // readlink adds no terminating 0, and a result that fills the buffer may be cut short, so both
  // cases give "".
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || size_t(n) >= path.size()) return std::string();
  return std::string(path.data(), size_t(n));
#endif
}

bool IsFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts as a file.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where pack looks for the head (name: sfxhead.exe, or sfxhead-console.exe for --console) when
// --head is not given, in this order: the head beside this program (the Windows zip, a build
// tree); then, outside Windows, share/sfxhead/ of the prefix this program is installed in
// (PREFIX/bin/sfxbuild), taken from its real location so that a symbolic link to it elsewhere
// finds the same head.
std::vector<std::string> DefaultHeads(const std::string& name) {
  // For example, /usr/local/bin/sfxbuild gives /usr/local/bin/sfxhead.exe, then
  // /usr/local/share/sfxhead/sfxhead.exe.
  std::string self = OwnPath();
#ifdef _WIN32
  size_t cut = self.find_last_of("\\/");
#else
  size_t cut = self.find_last_of('/');
#endif
  // An unknown own path ("") or one with no separator gives no candidates, which Pack reports as
  // an unknown folder.
  if (cut == std::string::npos) return {};
  std::string folder = self.substr(0, cut);
  std::vector<std::string> heads = {folder + "/" + name};
#ifdef _WIN32
  // folder has length cut, so heads[0][cut] is the "/" just appended; C:\tools\sfxbuild.exe gives
  // C:\tools\sfxhead.exe.
  heads[0][cut] = '\\';
#else
  // A program at the root, such as /sfxbuild, leaves folder empty, so there is no second
  // candidate.
  size_t up = folder.find_last_of('/');
  if (up != std::string::npos)
    heads.push_back(folder.substr(0, up) + "/share/sfxhead/" + name);
#endif
  return heads;
}

// "1 entry", "2 entries".
std::string Counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Compares the last four characters with ASCII case folded, so "SETUP.EXE" matches and names under
// 4 characters never do.
bool EndsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return end == ".exe";
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// list and extract take a package file; a folder would otherwise read as a file cut short.
int RefuseFolder(const std::string& path) {
  return Failure(Quote(path) + " is a folder, not a package: name the package file (setup.exe)");
}

// The --codepage of a command in *codePage (0 when absent): ExitDone, or the exit status of a
// usage error or refused code page, reported.
int CodePageOption(const char* command, const ParsedArguments& args, int* codePage) {
  *codePage = 0;
  const std::string* given = args.Find("--codepage");
  if (!given) return ExitDone;
  int64_t n = 0;
  // 0 is refused because *codePage uses 0 for an absent option.
  if (!ParseNumber(given->c_str(), 65535, &n) || n == 0)
    return CommandUsageError(command, "--codepage takes a Windows code page number, such as 1252, not '" + *given + "'");
  std::string problem = CodePageProblem(int(n));
  // A non-empty problem text means the code page is refused; Failure's status is returned.
  if (!problem.empty()) return Failure(problem);
  *codePage = int(n);
  return ExitDone;
}

// The options that give the package its identity; ExitDone, or a usage error reported.
int ReadIdentityOptions(const ParsedArguments& args, PackOptions* o) {
  // The first bad option returns at once, and the options after it are not read.
  IdentityOptions& id = o->Identity;
  if (const std::string* caption = args.Find("--caption")) {
    if (!OptionTextToUtf16(*caption, &id.Caption))
      return CommandUsageError("pack", "--caption is not valid text (" + TextEncoding() + ")");
    // The length is counted in UTF-16 units. An empty caption still sets SetCaption.
    if (id.Caption.size() > MaxCaptionLength)
      return CommandUsageError("pack", "--caption is " + std::to_string(id.Caption.size()) +
                        " characters long; the head shows at most 4095");
    id.SetCaption = true;
  }
  // Both version options share one parse; each row points into id, so ParseVersion writes the
  // numbers in place.
  struct {
    const char* Option;
    bool* Set;
    uint16_t* Version;
  } versions[] = {{"--file-version", &id.SetFileVersion, id.FileVersion},
                  {"--product-version", &id.SetProductVersion, id.ProductVersion}};
  for (const auto& v : versions) {
    if (const std::string* text = args.Find(v.Option)) {
      if (!ParseVersion(*text, v.Version))
        return CommandUsageError("pack", std::string(v.Option) +
                          " takes 1 to 4 numbers of 0 to 65535 with dots between (A.B.C.D), not '" +
                          *text + "'");
      *v.Set = true;
    }
  }
  for (const std::string& pair : args.FindAll("--version-info")) {
    // The first '=' splits the pair, so the value may hold more; "Comments=a=b" gives key Comments
    // and value "a=b". Only the key must be non-empty.
    size_t equals = pair.find('=');
    std::u16string key, value;
    if (equals == 0 || equals == std::string::npos)
      return CommandUsageError("pack", "--version-info takes KEY=VALUE, not '" + pair + "'");
    if (!OptionTextToUtf16(pair.substr(0, equals), &key) ||
        !OptionTextToUtf16(pair.substr(equals + 1), &value))
      return CommandUsageError("pack", "--version-info '" + pair.substr(0, equals) + "' is not valid text (" +
                        TextEncoding() + ")");
    // Keys are compared as exact UTF-16, so keys differing only in case count as distinct.
    for (const auto& given : id.VersionStrings)
      if (given.first == key)
        return CommandUsageError("pack", "--version-info " + pair.substr(0, equals) + " is given twice");
    id.VersionStrings.emplace_back(key, value);
  }
  if (const std::string* level = args.Find("--execution-level")) {
    if (!KnownExecutionLevel(*level))
      return CommandUsageError("pack", "--execution-level takes asInvoker, highestAvailable or "
                        "requireAdministrator, not '" + *level + "'");
    id.ExecutionLevel = *level;
  }
  // Only the paths are kept here; these files are not opened in this function.
  if (const std::string* icon = args.Find("--icon")) o->IconFile = *icon;
  if (const std::string* res = args.Find("--resources")) o->ResourceFile = *res;
  return ExitDone;
}

int Pack(const ParsedArguments& args) {
  PackOptions o;
  o.Output = *args.Find("-o");
  // A package must be a named file, so "-" is refused before anything is read.
  if (o.Output == "-")
    return CommandUsageError("pack", "-o - would name standard output, where pack never writes: "
                                     "a package is a file to start; name it (-o setup.exe)");
  o.RunName = *args.Find("--run");
  o.Dir = args.Operands[0];
  if (int status = CodePageOption("pack", args, &o.CodePage); status != ExitDone) return status;

  if (int status = ReadIdentityOptions(args, &o); status != ExitDone) return status;

  // An empty SOURCE_DATE_EPOCH counts as unset; otherwise it must be digits up to 2^40 seconds.
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch && *epoch && !ParseNumber(epoch, int64_t(1) << 40, &o.SourceDateEpoch))
    return Failure("SOURCE_DATE_EPOCH must be a whole number of seconds, not \"" +
                   std::string(epoch) + "\"");

  bool console = args.Find("--console") != nullptr;
  // The corner caption is the progress window's; the console head has no window to show it in.
  if (console && args.Find("--caption"))
    return CommandUsageError("pack", "--caption is the progress window's corner caption, and the "
                                     "console head (--console) has no window");
  if (const std::string* head = args.Find("--head")) {
    if (console) return CommandUsageError("pack", "--console and --head both name the head; give one of them");
    o.Head = *head;
    // An explicit head's kind is checked, since it may be a console head without --console.
    if (args.Find("--caption") && HeadKindOf(o.Head) == "console")
      return Failure("--caption is the progress window's corner caption, and the head " + Quote(o.Head) +
                     " is a console head, which has no window");
  } else {
    // The candidates are tried in order, and the first regular file wins.
    std::vector<std::string> heads = DefaultHeads(console ? "sfxhead-console.exe" : "sfxhead.exe");
    for (const std::string& h : heads) {
      if (IsFile(h)) {
        o.Head = h;
        break;
      }
    }
    if (o.Head.empty()) {
      // The message names each candidate that was tried, or says that the program's folder is
      // unknown.
      std::string where = heads.empty()       ? "this program's folder is unknown"
                          : heads.size() == 1 ? "\"" + heads[0] + "\" does not exist"
                                              : "neither \"" + heads[0] + "\" nor \"" + heads[1] +
                                                    "\" exists";
      return Failure("no head: " + where + "; give --head HEAD.exe");
    }
  }
  std::string error;
  PackReport report;
  if (!PackDirectory(o, &error, &report)) return Failure(error);
  for (const std::string& warning : report.Warnings) Warning(Printable(warning));
  // Only a warning, given after the package has been written.
  if (!EndsWithExe(o.Output))
    Warning(Quote(o.Output) + " does not end in .exe: Windows starts a package by a double "
            "click only under such a name");
  // The verbose listing follows the warnings; the total is summed in 64 bits.
  if (args.Find("-v")) {
    int64_t total = 0;
    for (const PackedEntry& e : report.Entries) {
      std::printf("%s %10lld %s\n", e.Run ? "run" : "-  ", (long long)e.Size, Printable(e.Name).c_str());
      total += e.Size;
    }
    std::printf("%s, %s of data in %s\n", Counted(report.Entries.size(), "entry", "entries").c_str(),
                Counted(uint64_t(total), "byte", "bytes").c_str(), Quote(o.Output).c_str());
  }
  return ExitDone;
}

std::string Dotted(const uint16_t v[4]) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

// The identity lines of `list`: what Windows shows of the package, read back from it.
void PrintIdentity(const std::string& file) {
  Identity id;
  std::string error;
  // An unreadable identity is printed as a line rather than failing, so list still prints the
  // entries.
  if (!ReadPackageIdentity(file, &id, &error)) {
    std::printf("identity:        not readable: %s\n", Printable(error).c_str());
    return;
  }
  std::printf("caption:         %s\n",
              id.HaveCaption ? Quote(Utf16ToNarrow(id.Caption)).c_str() : "none");
  if (id.HaveVersion) {
    std::printf("file version:    %s\n", Dotted(id.FileVersion).c_str());
    std::printf("product version: %s\n", Dotted(id.ProductVersion).c_str());
    for (const auto& s : id.VersionStrings)
      std::printf("version string:  %s = %s\n", Printable(Utf16ToNarrow(s.first)).c_str(),
                  Quote(Utf16ToNarrow(s.second)).c_str());
  } else {
    std::printf("version:         none\n");
  }
  std::printf("execution level: %s\n", !id.HaveManifest              ? "none (no manifest)"
                                        : id.ExecutionLevel.empty() ? "none given in the manifest"
                                                                    : Printable(id.ExecutionLevel).c_str());
  std::string icon;
  // Joined with commas, for example "16x16 (32 bits), 32x32 (8 bits)".
  for (const Identity::IconSize& i : id.Icons)
    icon += (icon.empty() ? "" : ", ") + std::to_string(i.Width) + "x" + std::to_string(i.Height) +
            " (" + std::to_string(i.Bits) + " bits)";
  std::printf("icon:            %s\n", icon.empty() ? "none" : icon.c_str());
}

int List(const ParsedArguments& args) {
  // A folder is refused before --codepage is read.
  if (IsFolder(args.Operands[0])) return RefuseFolder(args.Operands[0]);
  int codePage = 0;
  if (int status = CodePageOption("list", args, &codePage); status != ExitDone) return status;
  std::vector<ListedEntry> entries;
  std::string error;
  // An unsound package can still yield entries; they are printed, and the failure comes last.
  bool sound = ListPackage(args.Operands[0], &entries, &error, codePage);
  // No package (not a program, a head alone, signed or not): only the reason.
  if (!sound && entries.empty()) return Failure(Printable(error));
  PrintIdentity(args.Operands[0]);
  int64_t total = 0;
  for (const ListedEntry& e : entries) {
    DosTime t = UnpackDosDateTime(e.DosDateTime);
    // Columns: run flag, size, stored date-time, attributes in hexadecimal, the name shown through
    // the code page, and a note for a bad checksum.
    std::printf("%s %10ld %04d-%02d-%02d %02d:%02d:%02d %08X %s%s\n", e.RunFlag ? "run" : "-  ",
                long(e.DataSize), t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second,
                unsigned(e.Attributes), ShownStoredName(e.Name, codePage).c_str(),
                e.ChecksumOk ? "" : "  (bad checksum)");
    total += e.DataSize;
  }
  std::printf("%s, %s of data\n", Counted(entries.size(), "entry", "entries").c_str(),
              Counted(uint64_t(total), "byte", "bytes").c_str());
  // An empty kind prints no head line.
  std::string head = HeadKindOf(args.Operands[0]);
  if (!head.empty()) std::printf("head: %s\n", head.c_str());
  // Reached after every line is printed, so the reason comes after the listing.
  if (!sound) return Failure(Printable(error));
  return ExitDone;
}

int Extract(const ParsedArguments& args) {
  if (IsFolder(args.Operands[0])) return RefuseFolder(args.Operands[0]);
  int codePage = 0;
  if (int status = CodePageOption("extract", args, &codePage); status != ExitDone) return status;
  std::string error;
  // The package and the target folder are the two operands, in the order of the command's operand
  // row.
  if (!ExtractPackage(args.Operands[0], args.Operands[1], &error, codePage)) return Failure(Printable(error));
  return ExitDone;
}

// One row per command: the parser, the usage lines and the help come from here, and the man
// page, sfxbuild.1, has a section for each.
std::vector<Command> Commands() {
  return {
      {"pack", "joins the head and every file below a folder into one package",
       "-o OUT.exe --run NAME [--console | --head HEAD.exe] [--codepage N] [IDENTITY OPTION]... DIR",
       {{"-o", "OUT.exe", true, "the package to write (a name ending in .exe)", false, "--output"},
        {"--run", "NAME", true, "the stored name of the file to start (\\ or / between folders)"},
        {"--console", nullptr, false, "use the console head, sfxhead-console.exe"},
        {"--head", "HEAD.exe", false, "the head to use instead of the installed one"},
        {"--codepage", "N", false, "the Windows code page to store names in (e.g. 1252)"},
        {"--caption", "TEXT", false, "the grey caption in the window's corner (\"\": none)"},
        {"--icon", "FILE.ico", false, "the package's icon, all its images"},
        {"--file-version", "A.B.C.D", false, "the version information's file version"},
        {"--product-version", "A.B.C.D", false, "its product version (default: file version)"},
        {"--version-info", "KEY=VALUE", false,
         "one of its strings (ProductName, ...); repeatable", true},
        {"--execution-level", "LEVEL", false,
         "asInvoker, highestAvailable, requireAdministrator"},
        {"--resources", "FILE.res", false,
         "compiled resources to add to the head's"},
        {"-v", nullptr, false, "lists each entry stored, then the totals", false, "--verbose"}},
       {"DIR"},
       nullptr,
       "Every file below DIR is stored under its relative name, in byte order of the names;\n"
       "empty folders are passed over. Names must be plain ASCII unless --codepage is given.\n"
       "The head is sfxhead.exe beside sfxbuild, else ../share/sfxhead/sfxhead.exe from the\n"
       "folder sfxbuild is installed in; with --console, sfxhead-console.exe in the same\n"
       "places. Only a head is taken (a 32-bit Windows program with the head's marker\n"
       "resource), without its signature. SOURCE_DATE_EPOCH, when set, replaces every file's\n"
       "modification time (read as UTC), for reproducible packages. On a failure no OUT.exe\n"
       "is left. --run NAME may begin with ./; when it names no stored file, the nearest\n"
       "stored names are shown. Quiet unless --verbose; warnings (an OUT.exe not ending in\n"
       ".exe, a stored name too long for a workspace under a user's profile) go to standard\n"
       "error.\n"
       "\n"
       "The identity options change the head's resources in the package (without them it\n"
       "keeps the head's): first the entries of --resources; then the version information,\n"
       "made anew from --file-version, --product-version and --version-info when any is given\n"
       "(FileVersion and ProductVersion strings from the numbers, US English, Unicode); then\n"
       "--caption (string 65441, the progress window's; refused with --console, whose head\n"
       "has no window), --icon (group icon 1) and --execution-level (the manifest's\n"
       "requestedExecutionLevel). Texts are UTF-8 (on Windows, the ANSI code page); versions\n"
       "are 1 to 4 numbers of 0 to 65535, missing ones 0. The image checksum is set over the\n"
       "whole package.\n",
       Pack},
      {"list", "prints the entries of a package and checks it", "[--codepage N] FILE",
       {{"--codepage", "N", false, "the Windows code page the names are in (as given to pack)"}},
       {"FILE"},
       nullptr,
       "Prints the package's identity as Windows reads it from the head's resources (corner\n"
       "caption, file and product version, version strings, execution level, icon sizes), then\n"
       "one line per entry (run flag, size, date-time, attributes, name), a total and which\n"
       "head the package has (head: windowed or head: console), checks every checksum and\n"
       "everything the head would refuse, and exits 0 only for a sound package. Names are read\n"
       "as on a Windows system whose ANSI code page is N (its double-byte characters, its\n"
       "letters in either case) and shown decoded from it; without --codepage, bytes beyond\n"
       "ASCII are single characters that match only themselves, shown as \\xNN.\n",
       List},
      {"extract", "writes the entries of a package below a folder, running nothing", "[--codepage N] FILE DIR",
       {{"--codepage", "N", false, "the Windows code page the names are in (as given to pack)"}},
       {"FILE", "DIR"},
       nullptr,
       "Writes every entry of FILE below DIR as the package would on Windows (made when\n"
       "missing; it must be empty), without running anything; refuses, leaving nothing, a\n"
       "package that list refuses. A \\ in a stored name separates folders; names are decoded\n"
       "from the code page N; a name met again in another case is the file first made, and\n"
       "trailing dots and blanks are dropped, as on Windows; times are the stored date-times\n"
       "read as local time; read-only entries get no write permission.\n",
       Extract},
  };
}

}  // namespace

int main(int argc, char** argv) {
  // The command table, the version and the arguments go to RunCommandLine, whose result is the
  // exit status.
  return RunCommandLine(Commands(), SFX_VERSION, argc, argv);
}
