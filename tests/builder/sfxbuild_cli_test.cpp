// The sfxbuild program's command line: refusals (one line on stderr naming the problem, exit 1,
// or for a usage error exit 2 with "Try 'sfxbuild --help'." after it ("Try 'sfxbuild pack --help'."
// for one inside a command), and no package or
// temporary file left behind), the forms of options, help and version, and where the head is
// found without --head.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive_bytes.h"
#include "builder_fixture.h"
#include "sfx_version.h"

namespace {

// One pack invocation that must fail. Keyword is looked for only in the first line of standard
// error. The row's Prepare runs in a fresh ScratchDir that already holds head.exe and an empty
// out/.
struct BadInput {
  const char* What;
  std::function<void(const ScratchDir&)> Prepare;  // makes in/ and anything else the row needs
  std::vector<std::string> Args;  // after "pack"; IN, HEAD and OUT are replaced by their paths
  const char* Keyword;
  bool Usage;  // a usage error (exit 2, the "Try" line); otherwise a failure (exit 1)
  // Extra environment entries in NAME=VALUE form, passed to RunSfxbuild. The empty default lets
  // rows that need none leave this field out of their braces.
  std::vector<std::string> Env = {};
};

// Each pair is a path below in/ and that file's contents, written with MakeFile.
void Files(const ScratchDir& d, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& f : files) MakeFile(d / ("in/" + f.first), f.second);
}

#ifndef _WIN32
// A file that reports a size without storing its data.
void Sparse(const ScratchDir& d, const std::string& name, int64_t size) {
  MakeFile(d / ("in/" + name), "");
  // resize_file lengthens the empty file with zero bytes, so the rows below get files of 1 GiB to
  // 2 GiB without writing their data themselves.
  fs::resize_file(d.Path() / "in" / name, uintmax_t(size));
}
#endif

// Gives in/ only run.exe with one byte of data. That is the least the Standard arguments need, so
// the row's own problem is the one reported.
void RunOnly(const ScratchDir& d) { Files(d, {{"run.exe", "x"}}); }

// OUT, HEAD and IN are placeholders. The test loop swaps each for its path only where an argument
// equals the word exactly.
const std::vector<std::string> Standard = {"-o", "OUT", "--run", "run.exe", "--head", "HEAD", "IN"};

// Rows with Usage false expect exit 1, and rows with Usage true expect exit 2.
std::vector<BadInput> Cases() {
  std::vector<BadInput> cases = {
      {"missing folder", [](const ScratchDir&) {}, Standard, "does not exist", false},
      {"folder is a file", [](const ScratchDir& d) { MakeFile(d / "in", "x"); }, Standard,
       "not a folder", false},
      {"--run names no stored file", RunOnly,
       {"-o", "OUT", "--run", "other.exe", "--head", "HEAD", "IN"}, "--run", false},
      {"--run names a folder", [](const ScratchDir& d) { Files(d, {{"run.exe/x", "x"}}); },
       Standard, "--run", false},
      {"head without PE sections",
       [](const ScratchDir& d) {
         // The 600 bytes of 'x' carry no PE headers at all, so pack finds the payload start to be
         // 0.
         RunOnly(d);
         MakeFile(d / "head.exe", std::string(600, 'x'));
       },
       Standard, "payload start is 0", false},
      {"head cut inside its headers",
       [](const ScratchDir& d) {
         RunOnly(d);
         // This reads the fake head that the test loop wrote before calling Prepare, and keeps
         // only its first 100 bytes. The row depends on that order of calls.
         MakeFile(d / "head.exe", ReadFileBytes(d / "head.exe").substr(0, 100));
       },
       Standard, "cut short", false},
      {"head shorter than its sections' data",
       [](const ScratchDir& d) {
         RunOnly(d);
         // The row relies on 600 bytes holding the fake head's headers but not all the data its
         // sections declare.
         MakeFile(d / "head.exe", ReadFileBytes(d / "head.exe").substr(0, 600));
       },
       Standard, "ends before", false},
      {"missing head", RunOnly, {"-o", "OUT", "--run", "run.exe", "--head", "nohead.exe", "IN"},
       "nohead.exe", false},
      {"no files, only empty folders",
       [](const ScratchDir& d) { fs::create_directories(d.Path() / "in/a/b"); }, Standard,
       "no files", false},
      {"no data", [](const ScratchDir& d) { Files(d, {{"run.exe", ""}, {"b/c", ""}}); }, Standard,
       "no data", false},
      {"code page not available", RunOnly,
       {"-o", "OUT", "--run", "run.exe", "--head", "HEAD", "--codepage", "4", "IN"},
       "code page 4", false},
      {"SOURCE_DATE_EPOCH not a number", RunOnly, Standard, "SOURCE_DATE_EPOCH", false,
       {"SOURCE_DATE_EPOCH=yesterday"}},
      {"no -o", RunOnly, {"--run", "run.exe", "--head", "HEAD", "IN"}, "-o", true},
      {"no --run", RunOnly, {"-o", "OUT", "--head", "HEAD", "IN"}, "--run", true},
      {"no folder", RunOnly, {"-o", "OUT", "--run", "run.exe", "--head", "HEAD"},
       "missing operand DIR", true},
      {"two folders", RunOnly, {"-o", "OUT", "--run", "run.exe", "--head", "HEAD", "IN", "IN"},
       "extra operand", true},
      {"unknown option", RunOnly, {"-o", "OUT", "--run", "run.exe", "--fast", "IN"}, "'--fast'",
       true},
      {"unknown option with a value", RunOnly, {"-o", "OUT", "--run", "run.exe", "--fast=1", "IN"},
       "'--fast'", true},
      {"-o without its value at the end", RunOnly, {"--run", "run.exe", "--head", "HEAD", "IN", "-o"},
       "'-o' needs a value", true},
      {"--run given twice", RunOnly,
       {"-o", "OUT", "--run", "run.exe", "--run", "run.exe", "--head", "HEAD", "IN"},
       "given twice", true},
      {"code page not a number", RunOnly, {"-o", "OUT", "--run", "run.exe", "--codepage", "x", "IN"},
       "--codepage", true},
      {"folder after -- missing", RunOnly, {"-o", "OUT", "--run", "run.exe", "--head", "HEAD", "--"},
       "missing operand DIR", true},
  };
#ifndef _WIN32
  // Names and sizes that only a POSIX file system can hold.
  std::vector<BadInput> posix = {
      {"control character in a name", [](const ScratchDir& d) { Files(d, {{"run.exe", "x"}, {"a\nb", "x"}}); },
       Standard, "control character", false},
      {"non-ASCII name without --codepage",
       [](const ScratchDir& d) { Files(d, {{"run.exe", "x"}, {"caf\xC3\xA9", "x"}}); }, Standard,
       "ASCII", false},
      {"name outside the code page",
       [](const ScratchDir& d) { Files(d, {{"run.exe", "x"}, {"\xCE\xA9.txt", "x"}}); },
       {"-o", "OUT", "--run", "run.exe", "--head", "HEAD", "--codepage", "1252", "IN"},
       "code page 1252", false},
      {"name that is not UTF-8",
       [](const ScratchDir& d) { Files(d, {{"run.exe", "x"}, {"caf\xE9", "x"}}); },
       {"-o", "OUT", "--run", "run.exe", "--head", "HEAD", "--codepage", "1252", "IN"}, "UTF-8",
       false},
      {"name with an overlong UTF-8 form", [](const ScratchDir& d) { Files(d, {{"run.exe", "x"}, {"a\xC1\x81", "x"}}); },
       {"-o", "OUT", "--run", "run.exe", "--head", "HEAD", "--codepage", "1252", "IN"}, "not valid UTF-8",
       false},
      {"name over 259 characters",
       [](const ScratchDir& d) {
         // Stored with a backslash, this name is 130 + 1 + 130 = 261 characters, which is two past
         // 259.
         Files(d, {{"run.exe", "x"}, {std::string(130, 'a') + "/" + std::string(130, 'b'), "x"}});
       },
       Standard, "259", false},
      {"names differing only in case",
       [](const ScratchDir& d) { Files(d, {{"run.exe", "x"}, {"Data/a", "x"}, {"data", "x"}}); },
       Standard, "case", false},
      {"file changing while packed",
       [](const ScratchDir& d) {
         RunOnly(d);
         // Pack sees a size of 0 through the link but reads bytes from it, so the data outgrows
         // the size it took.
         fs::create_symlink("/proc/self/status", d.Path() / "in/status");  // reports 0 bytes
       },
       Standard, "grew", false},
      {"total data past 2^31-1",
       [](const ScratchDir& d) {
         RunOnly(d);
         // Two files of 2^30 bytes each, plus run.exe's one byte, total 2^31 + 1 bytes. That is
         // over the 2^31-1 cap.
         Sparse(d, "half1", int64_t(1) << 30);
         Sparse(d, "half2", int64_t(1) << 30);
       },
       Standard, "2^31-1", false},
      // The largest file the head can read, but not with anything else.
      {"file of 2^31-1 bytes", [](const ScratchDir& d) {
         RunOnly(d);
         // Alone this file fits the cap. run.exe's one byte raises the total to exactly 2^31, one
         // past it.
         Sparse(d, "big", (int64_t(1) << 31) - 1);
       },
       Standard, "more than 2^31-1", false},
      {"joined file of 2 GiB", [](const ScratchDir& d) {
         RunOnly(d);
         // The total here is 2^31 - 100 + 1 = 2^31 - 99, which stays under 2^31-1. So this refusal
         // comes from a check other than the total, and its message names 2 GiB.
         Sparse(d, "big", (int64_t(1) << 31) - 100);
       },
       Standard, "2 GiB", false},
      {"file of 2 GiB", [](const ScratchDir& d) {
         RunOnly(d);
         // At 2^31 bytes this one file already exceeds the cap on its own, and the message
         // expected names 2 GiB.
         Sparse(d, "big", int64_t(1) << 31);
       },
       Standard, "2 GiB", false},
  };
  // Each row gets its own ScratchDir in the test, so the place where these rows are appended does
  // not change any outcome.
  cases.insert(cases.end(), posix.begin(), posix.end());
#endif
  return cases;
}

// A fresh ScratchDir for each row keeps files left by one row out of the next.
TEST(SfxbuildCliTest, BadInputIsRefusedAndLeavesNothingBehind) {
  UseUtc();
  for (const BadInput& c : Cases()) {
    ScratchDir d;
    WriteFakeHead(d / "head.exe");
    // out/ starts empty, and -o points inside it. The check at the end can then see any package or
    // other file a refused run left there.
    fs::create_directories(d.Path() / "out");
    // Prepare runs after the head is written, because rows that cut or replace head.exe read or
    // overwrite that file.
    c.Prepare(d);
    std::vector<std::string> args = {"pack"};
    for (const std::string& a : c.Args)
      args.push_back(a == "IN" ? d / "in" : a == "HEAD" ? d / "head.exe" : a == "OUT" ? d / "out/pkg.exe" : a);

    // c.Env passes only the row's extra variables.
    ProgramResult r = RunSfxbuild(args, c.Env);
    EXPECT_EQ(r.ExitCode, c.Usage ? 2 : 1) << c.What << ": " << r.Err;
    // This takes the first line together with its newline. If standard error has no newline, npos
    // + 1 wraps to 0, first is empty, and the prefix check below fails.
    std::string first = r.Err.substr(0, r.Err.find('\n') + 1);
    EXPECT_EQ(first.rfind("sfxbuild: ", 0), 0u) << c.What << ": " << r.Err;
    EXPECT_NE(first.find(c.Keyword), std::string::npos) << c.What << ": " << r.Err;
    // Whatever follows the first line must be exactly the pack Try line for a usage error, or
    // nothing for a failure. This keeps each refusal to the lines the test expects.
    EXPECT_EQ(r.Err.substr(first.size()), c.Usage ? "Try 'sfxbuild pack --help'.\n" : "")
        << c.What << ": " << r.Err;
    EXPECT_TRUE(r.Out.empty()) << c.What << ": " << r.Out;
    EXPECT_TRUE(FolderContents(d / "out").empty()) << c.What;
  }
}

// Every spelling of an option and operand that pack accepts makes the same package.
TEST(SfxbuildCliTest, OptionFormsAreAccepted) {
  UseUtc();
  // Each form uses placeholders, which the loop below expands into real paths.
  const std::vector<std::vector<std::string>> forms = {
      {"-o", "OUT", "--run", "run.exe", "--head", "HEAD", "IN"},
      {"IN", "--head", "HEAD", "--run", "run.exe", "-o", "OUT"},  // operand first
      {"-o", "OUT", "--run=run.exe", "--head=HEAD", "--codepage=1252", "IN"},
      {"-o", "OUT", "--run", "run.exe", "--head", "HEAD", "--", "IN"},
      {"--output", "OUT", "--run", "./run.exe", "--head", "HEAD", "IN"},
      {"--output=OUT", "--run", ".\\run.exe", "--head", "HEAD", "IN"},
      {"--run", "run.exe", "--head", "HEAD", "-o", "OUT", "--", "-IN"},  // an operand with a dash
      // A one-letter option's value joined to it, or after "=" as a long one's.
      {"-oOUT", "--run", "run.exe", "--head", "HEAD", "IN"},
      {"-o=OUT", "--run", "run.exe", "--head", "HEAD", "-v", "IN"},
  };
  // Each form gets its own scratch folder with both in/ and -in/, so that any form can be packed
  // and listed on its own.
  for (const auto& form : forms) {
    ScratchDir d;
    WriteFakeHead(d / "head.exe");
    MakeFile(d / "in/run.exe", "x");
    MakeFile(d / "-in/run.exe", "x");
    // IN, HEAD and OUT stand for their paths, alone, after "--name=" or "-o=", or joined to "-o".
    auto path = [&](const std::string& a) {
      // "-IN" becomes the relative "-in" rather than a full path. It therefore really starts with
      // a dash, and only the "--" before it keeps it from being read as an option.
      return a == "IN" ? d / "in" : a == "-IN" ? "-in" : a == "HEAD" ? d / "head.exe"
             : a == "OUT" ? d / "pkg.exe" : a;
    };
    std::vector<std::string> args = {"pack"};
    for (const std::string& a : form) {
      // For "-oOUT", the size is over 2, the text starts with -o and its third character is not
      // '=', so it becomes "-o" plus OUT's path. "-o=OUT" goes to the else branch, with the equals
      // sign at 2, giving "-o=" plus the path. A bare "-o" is size 2 and passes through path
      // unchanged.
      size_t equals = a.find('=');
      if (a.size() > 2 && a.compare(0, 2, "-o") == 0 && a[2] != '=')
        args.push_back("-o" + path(a.substr(2)));
      else
        args.push_back(equals == std::string::npos ? path(a)
                                                   : a.substr(0, equals + 1) + path(a.substr(equals + 1)));
    }
    // "-in" is relative: the program runs in the scratch folder for that form.
    std::string where = d.Path().string();
    ProgramResult r;
    if (form.back() == "-IN") {
      // The working folder is process-wide, so the saved one is restored right after this run. The
      // later forms and the scratch folder's removal then see it unchanged.
      fs::path saved = fs::current_path();
      fs::current_path(where);
      r = RunSfxbuild(args);
      fs::current_path(saved);
    } else {
      r = RunSfxbuild(args);
    }
    // The form as written, joined with spaces, is used only to label failures.
    std::string shown;
    for (const std::string& a : form) shown += a + " ";
    EXPECT_EQ(r.ExitCode, 0) << shown << r.Err;
    EXPECT_TRUE(r.Err.empty()) << shown << r.Err;
    // A list of the result shows the package is sound. The line ending " run.exe" shows that forms
    // like ./run.exe and .\run.exe stored the file under its plain name.
    ProgramResult listed = RunSfxbuild({"list", d / "pkg.exe"});
    EXPECT_EQ(listed.ExitCode, 0) << shown << listed.Err;
    EXPECT_NE(listed.Out.find(" run.exe\n"), std::string::npos) << shown << listed.Out;
  }
}

// Help goes to standard output with exit 0: the overview lists every command's usage line; a
// command's help starts with its own.
TEST(SfxbuildCliTest, HelpAndVersion) {
  // Help output must start with this whole block, character for character.
  const char* overview = "usage: sfxbuild pack -o OUT.exe --run NAME [--console | --head HEAD.exe] "
                         "[--codepage N] [IDENTITY OPTION]... DIR\n"
                         "       sfxbuild list [--codepage N] FILE\n"
                         "       sfxbuild extract [--codepage N] FILE DIR\n"
                         "       sfxbuild help [COMMAND]\n       sfxbuild --help | --version\n";
  const char* pack = "usage: sfxbuild pack -o OUT.exe --run NAME [--console | --head HEAD.exe] "
                     "[--codepage N] [IDENTITY OPTION]... DIR\n";
  const char* list = "usage: sfxbuild list [--codepage N] FILE\n";
  const char* extract = "usage: sfxbuild extract [--codepage N] FILE DIR\n";
  const struct {
    std::vector<std::string> Args;
    const char* Start;
  } cases[] = {
      {{"--help"}, overview},
      {{"-h"}, overview},
      {{"help"}, overview},
      {{"help", "pack"}, pack},
      {{"pack", "--help"}, pack},
      {{"pack", "-o", "x.exe", "-h"}, pack},  // before any check of the other arguments
      {{"help", "list"}, list},
      {{"list", "--help"}, list},
      {{"help", "extract"}, extract},
      {{"extract", "--help"}, extract},
      {{"extract", "a.exe", "-h"}, extract},  // before the missing DIR is told
      {{"help", "help"}, "usage: sfxbuild help [COMMAND]\n"},
  };
  // Every help output, whatever the command, must also carry the exit-status line and the
  // top-level Try line, and must write nothing to standard error.
  for (const auto& c : cases) {
    ProgramResult r = RunSfxbuild(c.Args);
    EXPECT_EQ(r.ExitCode, 0) << c.Args[0];
    EXPECT_EQ(r.Out.rfind(c.Start, 0), 0u) << c.Args[0] << ":\n" << r.Out;
    EXPECT_NE(r.Out.find("Exit status: 0 done; 1 a failure"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Try 'sfxbuild --help'."), std::string::npos) << r.Out;
    EXPECT_TRUE(r.Err.empty()) << r.Err;
  }

  ProgramResult v = RunSfxbuild({"--version"});
  EXPECT_EQ(v.ExitCode, 0);
  // Only the first line is compared: the program name, the head's name in parentheses, and
  // SFX_VERSION pasted into the literal.
  EXPECT_EQ(v.Out.substr(0, v.Out.find('\n') + 1), "sfxbuild (sfxhead) " SFX_VERSION "\n");
  EXPECT_TRUE(v.Err.empty()) << v.Err;
}

// Usage errors: one line naming the problem, the "Try" line (naming the command for a problem
// inside one), exit 2, nothing on standard output.
TEST(SfxbuildCliTest, UsageErrorsOfTheCommandLine) {
  // These are the expected trailing lines. A problem at top level names plain --help, and a
  // problem inside a command names that command.
  const char* top = "Try 'sfxbuild --help'.\n";
  const char* pack = "Try 'sfxbuild pack --help'.\n";
  const char* list = "Try 'sfxbuild list --help'.\n";
  const struct {
    std::vector<std::string> Args;
    const char* Line;
    const char* Try;
  } cases[] = {
      {{}, "sfxbuild: no command given\n", top},
      {{"frob"}, "sfxbuild: unknown command 'frob'\n", top},
      {{"--frob"}, "sfxbuild: unknown option '--frob'\n", top},
      {{"help", "frob"}, "sfxbuild: unknown command 'frob'\n", top},
      {{"help", "pack", "list"}, "sfxbuild: help: extra operand 'list'\n", "Try 'sfxbuild help --help'.\n"},
      {{"help", "--all"}, "sfxbuild: help: unknown option '--all'\n", "Try 'sfxbuild help --help'.\n"},
      {{"--version", "pack"}, "sfxbuild: extra operand 'pack'\n", top},
      {{"list"}, "sfxbuild: list: missing operand FILE\n", list},
      {{"list", "a.exe", "b.exe"}, "sfxbuild: list: extra operand 'b.exe'\n", list},
      {{"list", "--run", "x", "a.exe"}, "sfxbuild: list: unknown option '--run'\n", list},
      {{"pack"}, "sfxbuild: pack: missing option -o OUT.exe\n", pack},
      {{"pack", "-o", "x.exe", "dir"}, "sfxbuild: pack: missing option --run NAME\n", pack},
      {{"pack", "-o", "x.exe", "--output", "y.exe", "--run", "a", "dir"},
       "sfxbuild: pack: option '--output' is given twice\n", pack},
      {{"pack", "-o", "x.exe", "--run", "a", "--verbose=yes", "dir"},
       "sfxbuild: pack: option '--verbose' takes no value\n", pack},
      {{"pack", "-o", "-", "--run", "a", "dir"},
       "sfxbuild: pack: -o - would name standard output, where pack never writes: a package is a "
       "file to start; name it (-o setup.exe)\n", pack},
      {{"pack", "-o", "x.exe", "--run", "a", "--codepage", "0", "dir"},
       "sfxbuild: pack: --codepage takes a Windows code page number, such as 1252, not '0'\n", pack},
      {{"pack", "-o", "x.exe", "--run", "a", "--console", "--head", "h.exe", "dir"},
       "sfxbuild: pack: --console and --head both name the head; give one of them\n", pack},
      {{"pack", "-o", "x.exe", "--run", "a", "--console=yes", "dir"},
       "sfxbuild: pack: option '--console' takes no value\n", pack},
      // One-letter options take a joined value, but are never bundled.
      {{"pack", "-o", "x.exe", "--run", "a", "-vh", "dir"}, "sfxbuild: pack: option '-v' takes no value\n", pack},
      {{"pack", "-ox.exe", "-oy.exe", "--run", "a", "dir"}, "sfxbuild: pack: option '-o' is given twice\n", pack},
      {{"list", "-hx", "a.exe"}, "sfxbuild: list: option '-h' takes no value\n", list},
      {{"list", "--help=x", "a.exe"}, "sfxbuild: list: option '--help' takes no value\n", list},
      {{"list", "-xa.exe"}, "sfxbuild: list: unknown option '-x'\n", list},
      // The corner caption lives in the progress window, which the console head does not have;
      // an empty caption (no corner caption) is no more use there.
      {{"pack", "-o", "x.exe", "--run", "a", "--console", "--caption", "Setup", "dir"},
       "sfxbuild: pack: --caption is the progress window's corner caption, and the console head "
       "(--console) has no window\n", pack},
      {{"pack", "--caption=", "-o", "x.exe", "--run", "a", "dir", "--console"},
       "sfxbuild: pack: --caption is the progress window's corner caption, and the console head "
       "(--console) has no window\n", pack},
  };
  for (const auto& c : cases) {
    ProgramResult r = RunSfxbuild(c.Args);
    EXPECT_EQ(r.ExitCode, 2) << c.Line;
    // Standard error must be exactly the problem line followed by its Try line, with nothing
    // before, between or after.
    EXPECT_EQ(r.Err, std::string(c.Line) + c.Try);
    EXPECT_TRUE(r.Out.empty()) << r.Out;
  }
}

// Without --head, pack takes sfxhead.exe beside the program; outside Windows, then the head of
// the prefix it is installed in (PREFIX/bin/sfxbuild, PREFIX/share/sfxhead/sfxhead.exe), found
// from the program's real location. Each case copies sfxbuild into a layout of its own; the two
// heads differ in their section data, so the package shows which one was taken.
TEST(SfxbuildCliTest, DefaultHeadIsFoundBesideOrInTheInstallPrefix) {
  // This names which head the package must begin with, or None when pack must refuse.
  enum Head { None, Beside, Share };
  const struct {
    const char* What;
    bool HeadBeside, HeadInShare, BesideIsFolder, ThroughLink;
    Head Taken;
  } cases[] = {
      {"only beside", true, false, false, false, Beside},
      {"beside wins over the prefix", true, true, false, false, Beside},
#ifdef _WIN32
      {"the prefix is not searched on Windows", false, true, false, false, None},
#else
      {"only in the prefix", false, true, false, false, Share},
      {"a folder named like the head is passed over", false, true, true, false, Share},
      {"called through a symbolic link elsewhere", false, true, false, true, Share},
#endif
      {"no head at all", false, false, false, false, None},
  };
#ifdef _WIN32
  const std::string exe = "sfxbuild.exe";
#else
  const std::string exe = "sfxbuild";
#endif
  for (const auto& c : cases) {
    ScratchDir d;
    fs::create_directories(d.Path() / "prefix/bin");
    // The copy gives the program a location of its own, since the default head is searched for
    // relative to where the program is.
    fs::copy_file(SFXBUILD_PATH, d.Path() / "prefix/bin" / exe);
    WriteFakeHead(d / "beside.exe");
    WriteFakeHead(d / "share.exe");
    std::string share = ReadFileBytes(d / "share.exe");
    // One changed byte at offset 900 makes the prefix head differ from the beside head.
    share[900] = '\x90';
    MakeFile(d / "share.exe", share);
    if (c.HeadBeside) fs::copy_file(d / "beside.exe", d.Path() / "prefix/bin/sfxhead.exe");
    // A folder at the head's beside path must be skipped, not taken.
    if (c.BesideIsFolder) fs::create_directories(d.Path() / "prefix/bin/sfxhead.exe");
    if (c.HeadInShare) MakeFile(d / "prefix/share/sfxhead/sfxhead.exe", share);
    std::string program = (d.Path() / "prefix/bin" / exe).string();
#ifndef _WIN32
    // The link lives in a folder that has no share/ beside it. Only resolving the link to
    // prefix/bin can find the head.
    if (c.ThroughLink) {
      fs::create_directories(d.Path() / "elsewhere/bin");
      fs::create_symlink(program, d.Path() / "elsewhere/bin" / exe);
      program = (d.Path() / "elsewhere/bin" / exe).string();
    }
#endif
    MakeFile(d / "in/run.exe", "x");

    // No --head is given, so the default lookup decides which head is used.
    ProgramResult r = RunProgram(program, {"pack", "-o", d / "pkg.exe", "--run", "run.exe", d / "in"});
    // A refusal here must name sfxhead.exe, suggest --head, and leave no package.
    if (c.Taken == None) {
      EXPECT_EQ(r.ExitCode, 1) << c.What;
      EXPECT_EQ(r.Err.rfind("sfxbuild: no head: ", 0), 0u) << c.What << ": " << r.Err;
      EXPECT_NE(r.Err.find("give --head HEAD.exe\n"), std::string::npos) << r.Err;
      EXPECT_NE(r.Err.find("sfxhead.exe"), std::string::npos) << r.Err;
      EXPECT_FALSE(fs::exists(d.Path() / "pkg.exe")) << c.What;
      continue;
    }
    ASSERT_EQ(r.ExitCode, 0) << c.What << ": " << r.Err;
    std::string head = ReadFileBytes(d / (c.Taken == Beside ? "beside.exe" : "share.exe"));
    std::string packed = ReadFileBytes(d / "pkg.exe").substr(0, head.size());
    // Pack writes a checksum over the whole package. Those four bytes are zeroed in the copy
    // before it is compared with the head's start.
    packed.replace(size_t(FakeHeadChecksumOffset), 4, 4, '\0');  // the package's own checksum
    EXPECT_EQ(packed, head) << c.What;
  }
}

// --console takes sfxhead-console.exe from the same places, never the windowed head.
TEST(SfxbuildCliTest, ConsoleHeadIsFoundBesideOrInTheInstallPrefix) {
#ifdef _WIN32
  const std::string exe = "sfxbuild.exe";
  const bool share = false;
#else
  const std::string exe = "sfxbuild";
  const bool share = true;
#endif
  for (bool beside : {true, false}) {
    SCOPED_TRACE(beside ? "beside" : "in the prefix");
    ScratchDir d;
    fs::create_directories(d.Path() / "prefix/bin");
    fs::copy_file(SFXBUILD_PATH, d.Path() / "prefix/bin" / exe);
    WriteFakeHead(d / "windowed.exe");
    WriteFakeHead(d / "console.exe");
    // Byte 300 is changed so that the console head differs from the windowed one.
    std::string console = ReadFileBytes(d / "console.exe");
    console[300] = '\x90';
    MakeFile(d / "console.exe", console);
    // The windowed head sits beside the program in every case, so taking it for --console would
    // show as a mismatch.
    fs::copy_file(d / "windowed.exe", d.Path() / "prefix/bin/sfxhead.exe");
    MakeFile(d / (beside ? "prefix/bin/sfxhead-console.exe" : "prefix/share/sfxhead/sfxhead-console.exe"), console);
    MakeFile(d / "in/run.exe", "x");
    ProgramResult r = RunProgram((d.Path() / "prefix/bin" / exe).string(),
                                 {"pack", "--console", "-o", d / "pkg.exe", "--run", "run.exe", d / "in"});
    // On Windows the prefix is not searched, so the case with the head only in the prefix must
    // fail and name the missing console head's path.
    if (!beside && !share) {
      EXPECT_EQ(r.ExitCode, 1);
      EXPECT_NE(r.Err.find("sfxhead-console.exe\" does not exist"), std::string::npos) << r.Err;
      continue;
    }
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The package is the console head but for the image checksum, set over the whole package.
    std::string package = ReadFileBytes(d / "pkg.exe").substr(0, console.size());
    // This takes the low byte of e_lfanew at 0x3C, then skips the 4-byte PE signature and the
    // 20-byte file header to reach the optional header, where CheckSum sits at offset 64. If that
    // byte is 0x80, for example, the checksum is at 128 + 88 = 216.
    size_t checksum = size_t(uint8_t(console[0x3C])) + 24 + 64;
    package.replace(checksum, 4, console, checksum, 4);
    EXPECT_EQ(package, console);
  }
}

// A console head given by --head has no window for a corner caption either; a windowed one does.
TEST(SfxbuildCliTest, CaptionNeedsAWindowedHead) {
  // In the PE format, subsystem 2 is the Windows GUI and subsystem 3 is the console.
  for (uint16_t subsystem : {uint16_t(2), uint16_t(3)}) {
    SCOPED_TRACE(subsystem);
    ScratchDir d;
    FakeHeadShape shape;
    shape.Subsystem = subsystem;
    MakeFile(d / "head.exe", FakeHeadBytes(shape));
    MakeFile(d / "in/run.exe", "x");
    ProgramResult r = RunSfxbuild({"pack", "-o", d / "pkg.exe", "--run", "run.exe", "--head", d / "head.exe",
                                   "--caption", "Setup", d / "in"});
    if (subsystem == 2) {
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      continue;
    }
    // For a console head, pack must fail, name the head, call it a console head, and write no
    // package.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("--caption is the progress window's corner caption, and the head \""), std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("is a console head, which has no window\n"), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(d.Path() / "pkg.exe"));
  }
}

// Each row is one way list must refuse a file that is not a sound package, with a keyword that
// names the problem.
TEST(SfxbuildCliTest, ListRefusesWhatIsNotASoundPackage) {
  ScratchDir d;
  WriteFakeHead(d / "head.exe");
  RawEntry flagged;
  flagged.Name = "run.exe";
  flagged.Data = "x";
  flagged.RunFlag = 1;
  // plain and empty are copied from flagged and change one field each. So every row differs from a
  // sound package in one way only.
  RawEntry plain = flagged;
  plain.RunFlag = 0;
  RawEntry empty = flagged;
  empty.Data = "";
  std::string head = ReadFileBytes(d / "head.exe");
  struct {
    const char* What;
    std::string Bytes;
    const char* Keyword;
  } cases[] = {
      {"no terminator", head + EncodeEntry(flagged), "terminator"},
      {"cut terminator", head + EncodeEntry(flagged) + Terminator().substr(0, 16), "terminator"},
      {"nothing flagged", head + EncodeEntry(plain) + Terminator(), "flagged"},
      {"no data", head + EncodeEntry(empty) + Terminator(), "no data"},
      {"no head", EncodeEntry(flagged) + Terminator(), "payload start is 0"},
  };
  // All the rows reuse pkg.exe, and each write replaces the previous file's bytes.
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFileBytes(d / "pkg.exe", c.Bytes));
    ProgramResult r = RunSfxbuild({"list", d / "pkg.exe"});
    EXPECT_EQ(r.ExitCode, 1) << c.What;
    EXPECT_NE(r.Err.find(c.Keyword), std::string::npos) << c.What << ": " << r.Err;
  }
}

}  // namespace
