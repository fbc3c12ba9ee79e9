/*
 * Helpers for the builder's tests: scratch folders that remove themselves, an in-memory PE head
 * with one resource section, file time and permission helpers, tree listings, and running a
 * program through the shell. RunProgram builds one command line that sends stdout and stderr to
 * temporary files. It sets the requested environment variables, runs the command with std::system,
 * then restores the variables. Finally it reads both files back and deletes them. ScratchDir and
 * RunProgram name their temporary paths by process id plus a counter that only grows within the
 * process.
 */
#include "builder_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include "archive_bytes.h"

#include <sys/stat.h>

#ifdef _WIN32
#include <sys/utime.h>
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#endif

namespace {

// The process id keeps names unique between test processes that run at the same time.
int ProcessId() {
#ifdef _WIN32
  return int(GetCurrentProcessId());
#else
  return int(getpid());
#endif
}

void SetEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv((name + "=" + value).c_str());  // an empty value removes the variable
#else
  if (value.empty()) unsetenv(name.c_str());
  else setenv(name.c_str(), value.c_str(), 1);
#endif
}

// An unset variable and an empty one both come back as "", so RunProgram restores either of them
// as unset.
std::string Env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

// Writes `value` little-endian, low byte first: 0x1234 with width 2 puts 0x34 at `at` and 0x12 at
// `at`+1. `at`+`width` must lie within the string, since operator[] does not check.
void PutLe(std::string* bytes, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) (*bytes)[at + size_t(i)] = char(value >> (8 * i) & 0xFF);
}

}  // namespace

// The name looks like sfxbuild-test-1234-1. remove_all first clears anything left there by an
// earlier process that had the same id.
ScratchDir::ScratchDir() {
  static int counter = 0;
  path_ = fs::temp_directory_path() /
          ("sfxbuild-test-" + std::to_string(ProcessId()) + "-" + std::to_string(++counter));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Windows refuses to delete read-only files.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
  // Every call here takes an error_code, so the destructor never throws and a folder that cannot
  // be removed is left behind.
  fs::remove_all(path_, ec);
}

// tzset makes this process's C runtime read TZ again; programs started later inherit TZ from the
// environment.
void UseUtc() {
  SetEnv("TZ", "UTC");
#ifdef _WIN32
  _tzset();
#else
  tzset();
#endif
}

// Layout: MZ at 0 and e_lfanew 64, so the PE signature is at 64, the COFF header at 68 and the
// optional header at 88. The section table follows at 88 + 224 = 312, and the resource data at
// 512.
std::string FakeHeadBytes(const FakeHeadShape& shape) {
  std::string head(size_t(FakeHeadPayloadStart), '\0');
  head[0] = 'M';
  head[1] = 'Z';
  PutLe(&head, 60, 64, 4);  // e_lfanew
  head.replace(64, 4, std::string("PE\0\0", 4));
  PutLe(&head, 68, shape.Machine, 2);
  PutLe(&head, 70, 1, 2);      // NumberOfSections
  PutLe(&head, 84, 224, 2);    // SizeOfOptionalHeader
  PutLe(&head, 86, shape.Characteristics, 2);
  const size_t optional = 88;
  PutLe(&head, optional, shape.Magic, 2);
  // Alignments and sizes as a linker writes them, so that the builder can rebuild the resources.
  PutLe(&head, optional + 32, 0x1000, 4);  // SectionAlignment
  PutLe(&head, optional + 36, 0x200, 4);   // FileAlignment
  PutLe(&head, optional + 56, 0x2000, 4);  // SizeOfImage
  PutLe(&head, optional + 60, 0x200, 4);   // SizeOfHeaders
  PutLe(&head, optional + 64, shape.Checksum, 4);
  PutLe(&head, optional + 68, shape.Subsystem, 2);
  PutLe(&head, optional + 92, 16, 4);  // NumberOfRvaAndSizes
  const uint32_t rsrcRva = 0x1000, rsrcRaw = 512, rsrcSize = 512;
  // Data directory 2 is the resource table, given as an RVA with size 0x80. Directory 4, the
  // certificate table, holds a file offset.
  PutLe(&head, optional + 96 + 2 * 8, rsrcRva, 4);
  PutLe(&head, optional + 100 + 2 * 8, 0x80, 4);
  PutLe(&head, optional + 96 + 4 * 8, shape.CertificateOffset, 4);
  PutLe(&head, optional + 100 + 4 * 8, shape.CertificateSize, 4);
  const size_t section = optional + 224;
  head.replace(section, 5, ".rsrc");
  PutLe(&head, section + 8, rsrcSize, 4);    // VirtualSize
  PutLe(&head, section + 12, rsrcRva, 4);    // VirtualAddress
  PutLe(&head, section + 16, rsrcSize, 4);   // SizeOfRawData
  PutLe(&head, section + 20, rsrcRaw, 4);    // PointerToRawData
  // Resource tree: type RCDATA -> id -> language 0x409 -> data entry -> the marker text.
  const size_t r = rsrcRaw;
  PutLe(&head, r + 14, 1, 2);
  PutLe(&head, r + 16, 10, 4);
  PutLe(&head, r + 20, 0x80000000u | 0x18, 4);
  PutLe(&head, r + 0x18 + 14, 1, 2);
  PutLe(&head, r + 0x18 + 16, shape.MarkerId, 4);
  PutLe(&head, r + 0x18 + 20, 0x80000000u | 0x30, 4);
  PutLe(&head, r + 0x30 + 14, 1, 2);
  PutLe(&head, r + 0x30 + 16, 0x409, 4);
  PutLe(&head, r + 0x30 + 20, 0x48, 4);
  PutLe(&head, r + 0x48, rsrcRva + 0x58, 4);
  PutLe(&head, r + 0x48 + 4, uint32_t(shape.MarkerText.size()), 4);
  head.replace(r + 0x58, shape.MarkerText.size(), shape.MarkerText);
  // The filler starts at 512 + 0x100 = 768, so the marker text must stay within 0x100 - 0x58 = 168
  // bytes or the filler overwrites it.
  for (size_t i = r + 0x100; i < head.size(); ++i) head[i] = char(0xC3);
  return head;
}

// Always uses the default shape; other shapes go through FakeHeadBytes directly.
void WriteFakeHead(const std::string& path, const std::string& overlay) {
  MakeFile(path, FakeHeadBytes() + overlay);
}

// Aborting stops the test run at once instead of letting later checks fail for an unrelated
// reason.
void MakeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  if (!WriteFileBytes(path, bytes)) std::abort();
}

// Sets both the access time and the modification time to the same value.
void SetModificationTime(const std::string& path, int64_t unixSeconds) {
#ifdef _WIN32
  struct __utimbuf64 times = {unixSeconds, unixSeconds};
  if (_utime64(path.c_str(), &times) != 0) std::abort();
#else
  struct utimbuf times = {time_t(unixSeconds), time_t(unixSeconds)};
  if (utime(path.c_str(), &times) != 0) std::abort();
#endif
}

// Returns -1 when the file cannot be stat'ed.
int64_t ModificationTime(const std::string& path) {
#ifdef _WIN32
  struct _stat64 st;
  if (_stat64(path.c_str(), &st) != 0) return -1;
#else
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
#endif
  return int64_t(st.st_mtime);
}

bool OwnerMayWrite(const std::string& path) {
  return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

std::vector<std::string> TreeContents(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = entry.path().lexically_relative(dir).generic_string();
    names.push_back(entry.is_directory() ? name + "/" : name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadPathBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// close() sets failbit when flushing fails, so the result covers opening, writing and closing.
bool WritePathBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  return bool(out);
}

std::vector<std::string> Utf8TreeWithData(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = entry.path().lexically_relative(dir).generic_u8string();
    names.push_back(entry.is_directory() ? name + "/" : name + " = " + ReadPathBytes(entry.path()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The names are left in the directory iterator's order, not sorted.
std::vector<std::string> FolderContents(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

// SFXBUILD_PATH is fixed at build time. On Windows, "/build/sfxbuild.exe" becomes
// "Z:\build\sfxbuild.exe".
std::string SfxbuildPath() {
  std::string program = SFXBUILD_PATH;
#ifdef _WIN32
  // The cross build names the program by its path on the build machine, whose root Wine shows
  // as drive Z:.
  if (!program.empty() && program[0] == '/') {
    program = "Z:" + program;
    for (char& c : program) c = c == '/' ? '\\' : c;
  }
#endif
  return program;
}

ProgramResult RunSfxbuild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const std::string& shell) {
  return RunProgram(SfxbuildPath(), args, env, shell);
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string& shell) {
  // The counter keeps the capture files of successive runs in one process apart.
  static int counter = 0;
  std::string base = (fs::temp_directory_path() / ("sfxbuild-run-" + std::to_string(ProcessId()) +
                                                    "-" + std::to_string(++counter)))
                         .string();
  std::string outPath = base + ".out", errPath = base + ".err";
  // The command has the shape: shell "program" "arg"... >"base.out" 2>"base.err".
  std::string command = shell + "\"" + program + "\"";
  for (const std::string& a : args) command += " \"" + a + "\"";
  command += " >\"" + outPath + "\" 2>\"" + errPath + "\"";
#ifdef _WIN32
  command = "\"" + command + "\"";  // cmd /c drops the outer pair of quotes
#endif
  std::vector<std::pair<std::string, std::string>> saved;
  // Each entry must contain '='. Without one, find returns npos, the name is the whole entry, and
  // substr past its end throws.
  for (const std::string& e : env) {
    std::string name = e.substr(0, e.find('='));
    saved.emplace_back(name, Env(name));
    SetEnv(name, e.substr(name.size() + 1));
  }
  int status = std::system(command.c_str());
  // Restoring in reverse gives a name listed twice its original value. For {"A=1","A=2"}, the
  // saved values are the original and "1", and they are put back as "1" and then the original.
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) SetEnv(it->first, it->second);
  ProgramResult r;
#ifdef _WIN32
  r.ExitCode = status;
#else
  // The exit code is -1 when the shell itself did not exit normally.
  r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  r.Out = ReadFileBytes(outPath);
  r.Err = ReadFileBytes(errPath);
#ifdef _WIN32
  // The C runtime writes text streams with CR LF.
  for (std::string* text : {&r.Out, &r.Err}) {
    // Each search starts again from the front, and erasing the CR of each CR LF leaves a bare LF.
    for (size_t at; (at = text->find("\r\n")) != std::string::npos;) text->erase(at, 1);
  }
#endif
  // The capture files are removed even when the program failed, because their contents were
  // already copied into the result.
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return r;
}
