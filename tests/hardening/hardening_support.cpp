/*
 * Gives the hardening tests their Windows-side tools. Bench::Open makes a per-process folder under
 * the temporary folder and keeps the head cut at the end of its sections' raw data. SweepArchive
 * builds the package body, SweepCases lists truncations and byte flips of it, and RunSweep writes
 * each case as head plus mutated archive and runs it through RunPackage. The counts come back in
 * SweepFigures, and DescribeCase names each failing case.
 */
#include "hardening_support.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "archive_bytes.h"
#include "launcher.h"

std::string WindowsPathOf(const std::string& unixPath) {
  // Prefixes the Unix path with drive Z: and turns its slashes around, so "/tmp/h.exe" becomes
  // "Z:\tmp\h.exe".
  std::string path = "Z:" + unixPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

namespace {

// Little-endian read that gives 0 past the end, so a short or cut file fails the signature checks
// below instead of reading out of range.
uint32_t U32(const std::string& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

uint16_t U16(const std::string& b, size_t at) {
  return at + 2 > b.size() ? 0 : uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

}  // namespace

size_t SectionDataEnd(const std::string& exe) {
  // 0x5A4D is "MZ" read little-endian; the PE header offset sits at 60 and must hold "PE\0\0"
  // (0x4550).
  if (U16(exe, 0) != 0x5A4D) return 0;
  size_t pe = U32(exe, 60);
  if (U32(exe, pe) != 0x4550) return 0;
  size_t sections = U16(exe, pe + 6);
  // The section table follows the 24 bytes of signature and file header plus the optional header,
  // whose size is at pe + 20.
  size_t table = pe + 24 + U16(exe, pe + 20);
  size_t end = 0;
  for (size_t i = 0; i < sections; ++i) {
    size_t header = table + 40 * i;
    uint32_t raw = U32(exe, header + 16), pointer = U32(exe, header + 20);
    // Sections with no raw data are skipped; the end is the largest PointerToRawData +
    // SizeOfRawData, e.g. 0x400+0x200 and 0x600+0x400 give 0xA00.
    if (raw > 0) end = std::max<size_t>(end, size_t(pointer) + raw);
  }
  return end;
}

void MakeWindowsUnmanaged(const std::string& exeName) {
  HKEY key;
  std::string path = "Software\\Wine\\AppDefaults\\" + exeName + "\\X11 Driver";
  if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) == ERROR_SUCCESS) {
    // Two bytes: "N" and its terminating NUL, as REG_SZ expects.
    RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
    RegCloseKey(key);
  }
}

bool Bench::Open(const std::string& name, const std::string& headUnixPath, std::string* error) {
  char temp[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof temp, temp);
  if (n == 0 || n >= sizeof temp) return *error = "no temporary folder", false;
  char unique[64];
  // The process id keeps two benches running at once from sharing a folder; RemoveTree clears what
  // an earlier run with the same id left.
  snprintf(unique, sizeof unique, "%s-%lu\\", name.c_str(), GetCurrentProcessId());
  Root = std::string(temp) + unique;
  RemoveTree(Root);
  if (!CreateDirectoryA(Root.c_str(), nullptr)) return *error = "cannot make " + Root, false;
  std::string head = ReadFileBytes(WindowsPathOf(headUnixPath));
  size_t end = SectionDataEnd(head);
  if (end == 0 || end > head.size()) return *error = "no section data in " + headUnixPath, false;
  // Anything behind the section data is dropped, so each package is exactly this head followed by
  // the case's archive bytes.
  HeadBytes = head.substr(0, end);
  return true;
}

void Bench::Close() {
  if (!Root.empty()) RemoveTree(Root);
  Root.clear();
}

std::string SweepArchive(const std::string& runFile) {
  std::string data2;
  // 40 bytes: A to Z, then A to N.
  for (int i = 0; i < 40; ++i) data2 += char('A' + i % 26);
  return EncodeEntry({"one.bin", "first file\r\n"}) + EncodeEntry({"sub\\two.dat", data2}) +
         EncodeEntry({"run.exe", runFile, 1}) + Terminator() + "never read, never run";
}

std::vector<SweepCase> SweepCases(const std::string& archive, size_t stride, size_t flips,
                                  uint32_t seed) {
  std::set<size_t> cuts;
  // A std::set sorts the cut points and drops duplicates, since the boundary points below often
  // repeat strided ones.
  for (size_t at = 0; at < archive.size(); at += stride) cuts.insert(at);
  if (stride > 1) {
    // The boundaries of every entry and of the terminator, and the bytes beside them.
    for (size_t at = 0; at + 17 <= archive.size();) {
      // At the first entry at - 1 wraps to the largest size_t; the check against the archive size
      // drops it.
      for (size_t around : {at - 1, at, at + 1, at + 5, at + 17})
        if (around < archive.size()) cuts.insert(around);
      EntryHeader h;
      memcpy(&h, archive.data() + at, sizeof h);
      if (IsTerminator(h)) {
        if (at + 17 < archive.size()) cuts.insert(at + 17);
        break;
      }
      // Steps to the next entry: 21 header bytes plus the name and data lengths the header states.
      at += 21 + size_t(h.NameLength) + size_t(h.DataSize);
    }
  }
  std::vector<SweepCase> cases;
  for (size_t at : cuts) cases.push_back({SweepCase::Truncate, at, 0});
  std::mt19937 random(seed);
  for (size_t i = 0; i < flips; ++i) {
    size_t at = random() % archive.size();
    // The mask is 1 to 255, so every flip changes the byte; the same offset and mask may be drawn
    // twice.
    uint8_t x = uint8_t(1 + random() % 255);
    cases.push_back({SweepCase::Flip, at, x});
  }
  return cases;
}

std::string DescribeCase(const SweepCase& c) {
  char line[80];
  if (c.What == SweepCase::Truncate)
    snprintf(line, sizeof line, "archive cut to %u bytes", unsigned(c.At));
  else
    snprintf(line, sizeof line, "archive byte %u XOR 0x%02X", unsigned(c.At), c.Xor);
  return line;
}

namespace {

bool WriteWithRetry(const std::string& path, const std::string& bytes) {
  // The package of the previous case may still be mapped for a moment after its process ended.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (WriteFileBytes(path, bytes)) return true;
    Sleep(20);
  }
  return false;
}

}  // namespace

SweepFigures RunSweep(const Bench& bench, const std::string& archive,
                      const std::vector<SweepCase>& cases, uint32_t normalExit, int jobs,
                      uint32_t timeoutMs) {
  SweepFigures figures;
  figures.Cases = cases.size();
  std::atomic<size_t> next{0};
  std::mutex lock;
  auto worker = [&](int index) {
    std::string dir = bench.Root + "w" + std::to_string(index) + "\\";
    std::string tmp = dir + "tmp";
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA(tmp.c_str(), nullptr);
    std::string package = dir + "pkg.exe";
    // The atomic counter hands each case to exactly one worker; a worker stops once it draws an
    // index past the end.
    for (size_t i; (i = next++) < cases.size();) {
      const SweepCase& c = cases[i];
      // A truncation keeps the first At bytes; a flip keeps the whole archive and XORs one byte.
      std::string bytes = c.What == SweepCase::Truncate ? archive.substr(0, c.At) : archive;
      if (c.What == SweepCase::Flip) bytes[c.At] = char(uint8_t(bytes[c.At]) ^ c.Xor);
      std::string problem;
      bool normal = false;
      if (!WriteWithRetry(package, bench.HeadBytes + bytes)) {
        problem = "cannot write the package";
      } else {
        LaunchOptions options;
        options.Program = package;
        options.Temp = tmp;
        options.WorkingDirectory = dir;
        options.TimeoutMs = timeoutMs;
        LaunchResult result = RunPackage(options);
        if (result.StartError || result.TimedOut) {
          problem = DescribeResult(result);
        } else if (result.ExitCode == normalExit && result.Boxes.empty()) {
          normal = true;
        } else if (!(result.ExitCode == 0xFFFFFFFFu && result.Boxes.size() == 1)) {
          problem = DescribeResult(result);
        }
        // Leftovers fail even a normal run, and the folder is rebuilt empty so the next case in
        // this worker starts clean.
        std::vector<std::string> left = ListTree(tmp);
        if (!left.empty()) {
          problem += "left in the temporary folder: " + left.front() +
                     (left.size() > 1 ? " and more" : "") + "\n";
          RemoveTree(tmp);
          CreateDirectoryA(tmp.c_str(), nullptr);
        }
      }
      // The counts and the failure list are shared by all workers, so they are only updated under
      // the lock.
      std::lock_guard<std::mutex> hold(lock);
      if (!problem.empty()) {
        ++figures.Failed;
        if (!problem.empty() && problem.back() == '\n') problem.pop_back();
        figures.Failures.push_back(DescribeCase(c) + ": " + problem);
      } else if (normal) {
        ++figures.Normal;
      } else {
        ++figures.Reported;
      }
    }
  };
  std::vector<std::thread> threads;
  // A jobs value below 1 still runs one worker.
  for (int j = 0; j < std::max(1, jobs); ++j) threads.emplace_back(worker, j);
  for (std::thread& t : threads) t.join();
  return figures;
}
