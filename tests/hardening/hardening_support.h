// Windows-side pieces of the hardening tests: a bench folder with the head, the sweep package
// of three entries, and the corruption sweep that runs mutated copies of it.
#ifndef TESTS_HARDENING_HARDENING_SUPPORT_H
#define TESTS_HARDENING_HARDENING_SUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

// "Z:\..." for a path of the Unix side (as the build passes them).
std::string WindowsPathOf(const std::string& unixPath);

// Where the head's sections' raw data ends in an executable's bytes (0: not a PE file).
size_t SectionDataEnd(const std::string& exe);

// Wine quirk: hiding a window that Wine's X11 driver manages waits for a window manager to
// withdraw it, and Xvfb runs none, so every hide costs a 2 s timeout. Marks the windows of
// programs of this file name as unmanaged; Windows ignores the key.
void MakeWindowsUnmanaged(const std::string& exeName);

// A fresh folder below the temporary folder, removed again by Close (or the destructor).
struct Bench {
  std::string Root;       // ends with "\"
  std::string HeadBytes;  // the head, cut where its sections' raw data ends
  bool Open(const std::string& name, const std::string& headUnixPath, std::string* error);
  void Close();
  ~Bench() { Close(); }
};

// The archive of the sweep package: "one.bin" and "sub\two.dat", then the flagged "run.exe"
// (runFile, last, so that no other entry's run flag can take its place), the terminator and
// bytes behind it that are never read. A sound run of it exits with the run file's code.
std::string SweepArchive(const std::string& runFile);

struct SweepCase {
  enum Kind : uint8_t { Truncate, Flip } What;
  size_t At;    // Truncate: archive bytes kept; Flip: offset in the archive
  uint8_t Xor;  // Flip: the byte is XORed with this (never 0)
};

// Every truncation of the archive (0 to its size - 1 bytes kept) when stride is 1, else every
// stride-th one and the entries' boundaries; then `flips` random byte flips from `seed`.
std::vector<SweepCase> SweepCases(const std::string& archive, size_t stride, size_t flips,
                                  uint32_t seed);

struct SweepFigures {
  size_t Cases = 0, Normal = 0, Reported = 0, Failed = 0;
  std::vector<std::string> Failures;  // one line each: the case and what went wrong
};

// Runs every case as a package (head + mutated archive) with `jobs` runs at a time, each in
// its own folder with its own temporary folder, killed after timeoutMs. A case passes when the
// run ends normally (exit code normalExit, no message box) or with exactly one message box and
// exit code -1, and the temporary folder is empty afterwards.
SweepFigures RunSweep(const Bench& bench, const std::string& archive,
                      const std::vector<SweepCase>& cases, uint32_t normalExit, int jobs,
                      uint32_t timeoutMs);

std::string DescribeCase(const SweepCase& c);

#endif
