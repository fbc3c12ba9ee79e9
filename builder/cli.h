// The command line of sfxbuild: a table of commands, each with its options and operands, and the
// one parser and help printer that every command shares.
//
// Conventions (the man page, sfxbuild.1, states the same to users):
//   sfxbuild COMMAND [OPTION]... OPERAND...     sfxbuild help [COMMAND]     sfxbuild COMMAND --help
//   sfxbuild --help                             sfxbuild --version
// Options may come before, between or after the operands; an option with a value takes it as the
// next argument, after "=" (--run=NAME, -o=OUT.exe) or joined to a one-letter option (-oOUT.exe);
// one-letter options are not bundled (-vh is -v given the value "h"); "--" ends the options; "-"
// alone is an operand.
// Exit status: 0 done; 1 a failure, told in one line "sfxbuild: PROBLEM" on standard error;
// 2 a usage error, told in one line naming it, then "Try 'sfxbuild --help'." (inside a command:
// "Try 'sfxbuild COMMAND --help'."), on standard error. Warnings ("sfxbuild: warning: ...") go to
// standard error and leave the exit status as it is.
#ifndef BUILDER_CLI_H
#define BUILDER_CLI_H

#include <string>
#include <utility>
#include <vector>

enum ExitStatus { ExitDone = 0, ExitFailure = 1, ExitUsage = 2 };

struct OptionSpec {
  const char* Name;       // "-o" or "--run"
  const char* ValueName;  // "OUT.exe"; nullptr for an option without a value
  bool Required;
  const char* Help;       // one line for the command's help
  bool Repeatable = false;  // may be given more than once; every value is kept, in order
  const char* LongName = nullptr;  // another name of it ("--output" for "-o"), or nullptr
};

struct ParsedArguments {
  std::vector<std::pair<std::string, std::string>> Options;  // by OptionSpec::Name, in order
  std::vector<std::string> Operands;
  // The value of an option given once, or nullptr when it is absent.
  const std::string* Find(const char* name) const;
  // Every value of a repeatable option, in the order given.
  std::vector<std::string> FindAll(const char* name) const;
};

struct Command {
  const char* Name;
  const char* Summary;   // one line in the overview: what the command does
  const char* Synopsis;  // what follows "sfxbuild NAME " in usage lines, e.g. "[--head HEAD.exe] DIR"
  std::vector<OptionSpec> Options;
  std::vector<const char*> Operands;      // names of the operands that must be given, in order
  const char* OptionalOperand;            // a last operand that may be left out, or nullptr
  const char* Details;                    // the rest of the command's help, "" for none
  int (*Run)(const ParsedArguments& arguments);
};

// Prints "sfxbuild: PROBLEM" and "Try 'sfxbuild --help'." to standard error; returns ExitUsage.
int UsageError(const std::string& problem);
// A usage error inside a command: "sfxbuild: COMMAND: PROBLEM" and "Try 'sfxbuild COMMAND
// --help'."; returns ExitUsage.
int CommandUsageError(const char* command, const std::string& problem);
// Prints "sfxbuild: warning: TEXT" to standard error.
void Warning(const std::string& text);
// Prints "sfxbuild: PROBLEM" to standard error; returns ExitFailure.
int Failure(const std::string& problem);

// The overview of every command (sfxbuild --help) and one command's help (sfxbuild help NAME).
std::string OverviewHelp(const std::vector<Command>& commands);
std::string CommandHelp(const Command& command);

// Reads arguments [first, argc) for `command`: options it knows (each at most once, unless
// repeatable), operands in the numbers it takes, "--help"/"-h" anywhere before "--". Returns -1
// with *parsed filled in to go on; otherwise the exit status to end with (help printed, or a
// usage error reported).
int ParseArguments(const Command& command, int argc, char** argv, int first,
                   ParsedArguments* parsed);

// The whole command line: sfxbuild --help | --version | COMMAND ... Returns the exit status.
int RunCommandLine(const std::vector<Command>& commands, const char* version, int argc,
                   char** argv);

#endif
