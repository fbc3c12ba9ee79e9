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
const int32_t FakeHeadPayloadStart = 1024;
// Where its optional header's CheckSum field and its certificate table entry are.
const int32_t FakeHeadChecksumOffset = 88 + 64;
const int32_t FakeHeadCertificateEntryOffset = 88 + 96 + 4 * 8;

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

// What a synthetic head is made of; the defaults make a head: a PE32 GUI program for i386 with the
// head marker resource.
struct FakeHeadShape {
  uint16_t Machine = 0x14C;
  uint16_t Magic = 0x10B;             // PE32; 0x20B is PE32+
  uint16_t Characteristics = 0x0102;  // executable image, 32-bit machine; 0x2000 a DLL
  uint16_t Subsystem = 2;             // Windows GUI; 3 console
  uint32_t MarkerId = 7231;           // the RCDATA resource's id
  std::string MarkerText = "sfxhead archive head, format 1";
  uint32_t Checksum = 0;
  uint32_t CertificateOffset = 0, CertificateSize = 0;
};
// MZ header, PE headers, one resource section of raw data from 512 to 1024 (the last section, so
// that the builder can rebuild it), then `overlay`.
std::string FakeHeadBytes(const FakeHeadShape& shape = FakeHeadShape());
void WriteFakeHead(const std::string& path, const std::string& overlay = std::string());

// Writes `bytes` to `path`, making the folders above it.
void MakeFile(const std::string& path, const std::string& bytes);
void SetModificationTime(const std::string& path, int64_t unixSeconds);
int64_t ModificationTime(const std::string& path);
// Whether the file's owner may write it (on Windows: it is not read-only).
bool OwnerMayWrite(const std::string& path);
// Every file and folder below dir, relative, "/" separated, folders with a trailing "/", sorted.
std::vector<std::string> TreeContents(const std::string& dir);

// A file's bytes by a path in any script (on Windows too, where narrow paths are ANSI).
std::string ReadPathBytes(const fs::path& path);
bool WritePathBytes(const fs::path& path, const std::string& bytes);
// Every file and folder below dir, relative, as UTF-8, "/" separated, folders with a trailing
// "/", each file followed by " = " and its bytes; sorted.
std::vector<std::string> Utf8TreeWithData(const fs::path& dir);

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
