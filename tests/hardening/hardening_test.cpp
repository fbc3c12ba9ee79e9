// The head against hostile packages and hostile surroundings, run for real under Wine: a sample
// of the corruption sweep, sixteen packages at once, a DLL planted beside the package, and the
// resources that Windows reads before the head runs (manifest, version).
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive_bytes.h"
#include "hardening_support.h"
#include "launcher.h"
#include "sfx_version.h"

namespace {

class HardeningTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    MakeWindowsUnmanaged("pkg.exe");
    MakeWindowsUnmanaged("plantpkg.exe");
    std::string error;
    ASSERT_TRUE(bench.Open("sfxhard", SFX_HEAD_FILE, &error)) << error;
    TinyExit = ReadFileBytes(WindowsPathOf(SFX_TINY_FILE));
    Probe = ReadFileBytes(WindowsPathOf(SFX_PROBE_FILE));
    ASSERT_FALSE(TinyExit.empty());
    ASSERT_FALSE(Probe.empty());
  }
  static void TearDownTestSuite() { bench.Close(); }

 protected:
  void SetUp() override {
    ASSERT_FALSE(bench.Root.empty());
    CaseDir = bench.Root + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
    RemoveTree(CaseDir);
    ASSERT_TRUE(CreateDirectoryA(CaseDir.c_str(), nullptr)) << CaseDir;
    Tmp = CaseDir + "tmp";
    ASSERT_TRUE(CreateDirectoryA(Tmp.c_str(), nullptr));
  }

  static Bench bench;
  static std::string TinyExit, Probe;
  std::string CaseDir, Tmp;
};

Bench HardeningTest::bench;
std::string HardeningTest::TinyExit;
std::string HardeningTest::Probe;

// Every case ends in the normal run or in one message box and -1, within 30 s, and leaves the
// temporary folder empty. The full sweep is scripts/corruption-sweep.sh; this is every 16th
// truncation, the bytes around every entry boundary, and 150 random byte flips.
TEST_F(HardeningTest, CorruptionSample) {
  std::string archive = SweepArchive(TinyExit);
  std::vector<SweepCase> cases = SweepCases(archive, 16, 150, 20240611);
  SweepFigures figures = RunSweep(bench, archive, cases, 7, 2, 30000);
  printf("corruption sample: %u cases, %u normal runs, %u reported failures, %u failed\n",
         unsigned(figures.Cases), unsigned(figures.Normal), unsigned(figures.Reported),
         unsigned(figures.Failed));
  for (const std::string& failure : figures.Failures) ADD_FAILURE() << failure;
  EXPECT_EQ(figures.Normal + figures.Reported, figures.Cases);
  // Both outcomes occur: the sample reaches the run as well as the refusals.
  EXPECT_GT(figures.Normal, 0u);
  EXPECT_GT(figures.Reported, 0u);
}

// Names that Wine and Windows would resolve to something other than a file in the workspace: a
// device (the write would go to the null device or the console and the run would look sound),
// a stream, a climbing component. Each is refused like a bad archive (193, the package as the
// subject) once the sound entry before it has been written, and nothing is left.
TEST_F(HardeningTest, NamesOutsideTheWorkspaceAreRefused) {
  for (const char* name : {"nul.txt", "sub\\CON", "com1.log", "a:b", "x\\...\\y", "x\\.. \\y"}) {
    SCOPED_TRACE(name);
    std::string package = CaseDir + "pkg.exe";
    ASSERT_TRUE(WriteFileBytes(package, bench.HeadBytes + EncodeEntry({"one.bin", "first"}) +
                                            EncodeEntry({name, "payload"}) +
                                            EncodeEntry({"run.exe", TinyExit, 1}) + Terminator()));
    LaunchOptions options;
    options.Program = package;
    options.Temp = Tmp;
    LaunchResult r = RunPackage(options);
    EXPECT_EQ(r.ExitCode, 0xFFFFFFFFu) << DescribeResult(r);
    ASSERT_EQ(r.Boxes.size(), 1u) << DescribeResult(r);
    EXPECT_NE(r.Boxes[0].Text.find(package), std::string::npos) << r.Boxes[0].Text;
    EXPECT_EQ(ListTree(Tmp), std::vector<std::string>());
  }
}

// Sixteen runs of one package, started together in one temporary folder: each gets a workspace
// of its own (the run file's working directory), passes its own exit code on, and every
// workspace is gone afterwards. The package file is open in all sixteen at once.
TEST_F(HardeningTest, SixteenAtOnce) {
  const int Runs = 16;
  std::string package = CaseDir + "pkg.exe";
  ASSERT_TRUE(WriteFileBytes(package, bench.HeadBytes + EncodeEntry({"one.bin", "first"}) +
                                          EncodeEntry({"sub\\two.dat", "second"}) +
                                          EncodeEntry({"probe.exe", Probe, 1}) + Terminator()));
  std::vector<LaunchResult> results(Runs);
  std::vector<std::thread> threads;
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < Runs; ++i) {
    threads.emplace_back([&, i] {
      LaunchOptions options;
      options.Program = package;
      options.Temp = Tmp;
      options.TimeoutMs = 120000;
      options.Environment = {{"SFXPROBE_REPORT", CaseDir + "report" + std::to_string(i) + ".txt"},
                             {"SFXPROBE_EXIT", std::to_string(1000 + i)}};
      WaitForSingleObject(go, INFINITE);
      results[size_t(i)] = RunPackage(options);
    });
  }
  SetEvent(go);
  for (std::thread& t : threads) t.join();
  CloseHandle(go);

  std::set<std::string> workspaces;
  for (int i = 0; i < Runs; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const LaunchResult& r = results[size_t(i)];
    EXPECT_EQ(r.ExitCode, uint32_t(1000 + i)) << DescribeResult(r);
    EXPECT_TRUE(r.Boxes.empty()) << DescribeResult(r);
    std::string report = ReadFileBytes(CaseDir + "report" + std::to_string(i) + ".txt");
    size_t cwd = report.find("cwd\t");
    ASSERT_NE(cwd, std::string::npos) << report;
    std::string dir = report.substr(cwd + 4, report.find_first_of("\r\n", cwd) - cwd - 4);
    char expected[32];
    snprintf(expected, sizeof expected, "\\~sfx%08lX", r.ProcessId);
    EXPECT_EQ(dir, Tmp + expected);
    workspaces.insert(dir);
    EXPECT_NE(report.find("entry\tsub\\two.dat\t6\t"), std::string::npos) << report;
  }
  EXPECT_EQ(workspaces.size(), size_t(Runs));
  EXPECT_EQ(ListTree(Tmp), std::vector<std::string>());
}

// A DLL planted beside the package under the name of a system DLL that is loaded late (the
// window theming library, loaded when the progress window is made) is not loaded by the head.
//
// Wine loads its own built-in DLLs in place of such files unless told to prefer native ones, so
// the test sets that preference for uxtheme, for the two programs it runs only (Wine's
// per-program DllOverrides): then a program that does not restrict its search does load the
// planted copy, which the control shows first. Windows ignores the key.
TEST_F(HardeningTest, PlantedDllBesideThePackage) {
  for (const char* program : {"plant_control.exe", "plantpkg.exe"}) {
    HKEY key;
    std::string path = std::string("Software\\Wine\\AppDefaults\\") + program + "\\DllOverrides";
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "uxtheme", 0, REG_SZ, reinterpret_cast<const BYTE*>("native,builtin"), 15);
    RegCloseKey(key);
  }
  std::string marker = CaseDir + "uxtheme.dll.loaded";
  ASSERT_TRUE(CopyFileA(WindowsPathOf(SFX_PLANTED_DLL).c_str(), (CaseDir + "uxtheme.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(WindowsPathOf(SFX_PLANT_CONTROL).c_str(), (CaseDir + "plant_control.exe").c_str(), FALSE));
  LaunchOptions control;
  control.Program = CaseDir + "plant_control.exe";
  control.WorkingDirectory = CaseDir;
  LaunchResult plain = RunPackage(control);
  ASSERT_EQ(plain.ExitCode, 0u) << DescribeResult(plain);
  if (GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "this system does not load a DLL planted beside a program even without a "
                    "restricted search";
  DeleteFileA(marker.c_str());
  control.Arguments = " restricted";
  LaunchResult restricted = RunPackage(control);
  ASSERT_EQ(restricted.ExitCode, 0u) << DescribeResult(restricted);
  EXPECT_EQ(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES)
      << "the restricted search still loaded the planted DLL";
  DeleteFileA(marker.c_str());

  std::string package = CaseDir + "plantpkg.exe";
  ASSERT_TRUE(WriteFileBytes(package, bench.HeadBytes + SweepArchive(TinyExit)));
  LaunchOptions options;
  options.Program = package;
  options.Temp = Tmp;
  options.WorkingDirectory = CaseDir;  // the current folder holds the planted DLL too
  LaunchResult run = RunPackage(options);
  EXPECT_EQ(run.ExitCode, 7u) << DescribeResult(run);
  EXPECT_TRUE(run.Boxes.empty()) << DescribeResult(run);
  EXPECT_EQ(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES)
      << "the head loaded the DLL planted beside it";
  EXPECT_EQ(ListTree(Tmp), std::vector<std::string>());
}

// What Windows reads from the head before it runs: the manifest that keeps installer detection
// from asking for elevation (a package named setup.exe), with the supported systems, and the
// version resource; the string table beside them is still there.
TEST_F(HardeningTest, ManifestAndVersion) {
  std::string head = CaseDir + "setup.exe";
  ASSERT_TRUE(CopyFileA(WindowsPathOf(SFX_HEAD_FILE).c_str(), head.c_str(), FALSE));
  HMODULE module = LoadLibraryExA(head.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  ASSERT_NE(found, nullptr) << "no manifest (type 24, id 1)";
  std::string manifest(static_cast<const char*>(LockResource(LoadResource(module, found))),
                       SizeofResource(module, found));
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
            std::string::npos)
      << manifest;
  for (const char* os : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",    // 7
                         "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {  // 10 and 11
    EXPECT_NE(manifest.find(os), std::string::npos) << os;
  }
  char caption[64] = "";
  EXPECT_GT(LoadStringA(module, 65441, caption, sizeof caption), 0);
  FreeLibrary(module);

  DWORD ignored = 0, size = GetFileVersionInfoSizeA(head.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(head.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
  // The version of the build (project() in CMakeLists.txt), as x.y.z.0.
  const DWORD high = DWORD(SFX_VERSION_MAJOR) << 16 | SFX_VERSION_MINOR;
  const DWORD low = DWORD(SFX_VERSION_PATCH) << 16;
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
  const struct {
    const char* Name;
    const char* Value;
  } strings[] = {{"ProductName", "sfxhead"},
                 {"FileVersion", SFX_VERSION ".0"},
                 {"ProductVersion", SFX_VERSION ".0"}};
  for (const auto& s : strings) {
    char* text = nullptr;
    std::string key = std::string("\\StringFileInfo\\040904E4\\") + s.Name;
    ASSERT_TRUE(VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&text), &length))
        << s.Name;
    EXPECT_STREQ(text, s.Value) << s.Name;
  }
}

}  // namespace
