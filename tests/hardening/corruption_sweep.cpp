// corruption_sweep.exe: runs the head on mutated copies of a package of three entries and
// checks every run (see RunSweep). Prints the figures and every failing case; exits 1 when a
// case failed, 2 on a usage or set-up error.
//
//   corruption_sweep [--stride N] [--flips N] [--seed N] [--jobs N] [--timeout MS]
//   corruption_sweep --write-package PATH     writes the sound package and exits
//
// The defaults are the full sweep: every truncation length (stride 1) and 2,500 flips.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "archive_bytes.h"
#include "hardening_support.h"

int main(int argc, char** argv) {
  size_t stride = 1, flips = 2500;
  uint32_t seed = 1, timeout = 30000;
  int jobs = 2;
  std::string writePackage;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) {
      fprintf(stderr, "corruption_sweep: %s needs a value\n", argv[i]);
      return 2;
    }
    std::string flag = argv[i];
    unsigned long value = strtoul(argv[i + 1], nullptr, 10);
    if (flag == "--stride" && value > 0) stride = value;
    else if (flag == "--flips") flips = value;
    else if (flag == "--seed") seed = uint32_t(value);
    else if (flag == "--jobs" && value > 0) jobs = int(value);
    else if (flag == "--timeout" && value > 0) timeout = uint32_t(value);
    else if (flag == "--write-package") writePackage = argv[i + 1];
    else {
      fprintf(stderr, "corruption_sweep: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  MakeWindowsUnmanaged("pkg.exe");
  Bench bench;
  std::string error;
  if (!bench.Open("sfxsweep", SFX_HEAD_FILE, &error)) {
    fprintf(stderr, "corruption_sweep: %s\n", error.c_str());
    return 2;
  }
  std::string tiny = ReadFileBytes(WindowsPathOf(SFX_TINY_FILE));
  if (tiny.empty()) {
    fprintf(stderr, "corruption_sweep: cannot read the run file\n");
    return 2;
  }
  std::string archive = SweepArchive(tiny);
  if (!writePackage.empty()) return WriteFileBytes(writePackage, bench.HeadBytes + archive) ? 0 : 2;

  std::vector<SweepCase> cases = SweepCases(archive, stride, flips, seed);
  size_t truncations = 0;
  for (const SweepCase& c : cases) truncations += c.What == SweepCase::Truncate;
  printf("sweep: archive of %u bytes behind a head of %u; %u cases (%u truncations, %u flips, "
         "seed %u), %d at a time, watchdog %u ms\n",
         unsigned(archive.size()), unsigned(bench.HeadBytes.size()), unsigned(cases.size()),
         unsigned(truncations), unsigned(cases.size() - truncations), unsigned(seed), jobs,
         unsigned(timeout));
  fflush(stdout);
  DWORD started = GetTickCount();
  SweepFigures figures = RunSweep(bench, archive, cases, 7, jobs, timeout);
  for (const std::string& failure : figures.Failures) printf("FAILED %s\n", failure.c_str());
  printf("sweep: %u cases in %lu s: %u normal runs, %u reported failures (one box, exit -1), "
         "%u failed\n",
         unsigned(figures.Cases), (GetTickCount() - started) / 1000, unsigned(figures.Normal),
         unsigned(figures.Reported), unsigned(figures.Failed));
  return figures.Failed ? 1 : 0;
}
