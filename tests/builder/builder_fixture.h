// Pieces shared by the builder's tests: scratch folders, a synthetic PE head, files with set
// times, and running the sfxbuild program.
#ifndef TESTS_BUILDER_BUILDER_FIXTURE_H
#define TESTS_BUILDER_BUILDER_FIXTURE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The synthetic head's section data ends here; the head file itself is exactly this long unless
// an overlay is appended.
const int32_t FakeHeadPayloadStart = 512;

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const fs::path& Path() const { return path_; }
  std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }

 private:
  fs::path path_;
};

// Makes TZ=UTC for this process and the programs it starts, so that local times are UTC.
void UseUtc();

// MZ header, PE signature, one section of raw data from 256 to 512, then `overlay`.
void WriteFakeHead(const std::string& path, const std::string& overlay = std::string());

// Writes `bytes` to `path`, making the folders above it.
void MakeFile(const std::string& path, const std::string& bytes);
void SetModificationTime(const std::string& path, int64_t unixSeconds);
int64_t ModificationTime(const std::string& path);
// Whether the file's owner may write it (on Windows: it is not read-only).
bool OwnerMayWrite(const std::string& path);
// Every file and folder below dir, relative, "/" separated, folders with a trailing "/", sorted.
std::vector<std::string> TreeContents(const std::string& dir);

// Files directly in `dir`, by name.
std::vector<std::string> FolderContents(const std::string& dir);

struct ProgramResult {
  int ExitCode;
  std::string Out, Err;
};
// Runs sfxbuild with `args` (its output with LF line ends on Windows too); `env` entries
// "NAME=VALUE" are set for it (an empty VALUE unsets).
// `shell` is put before the command in the shell that runs it (POSIX: "ulimit -f 8;").
ProgramResult RunSfxbuild(const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}, const std::string& shell = "");
// The same for the program at `program` (a copy of sfxbuild elsewhere).
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, const std::string& shell = "");
// The path of the sfxbuild program under test, as this platform names it.
std::string SfxbuildPath();

#endif
