// The command-line parser and help printer of sfxbuild (see cli.h).
#include "cli.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace {

// The program name that starts every message and every usage line.
const char Program[] = "sfxbuild";

// The built-in command that shows help; it lists after the table's own commands.
const char HelpSynopsis[] = "[COMMAND]";
const char HelpSummary[] = "shows the help of a command, or this overview";

// An argument is an option only if it has two or more characters and starts with '-', so "-" alone
// is an operand.
bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// Matches the short Name or, where set, the LongName; the first matching entry of the table wins.
const OptionSpec* FindOption(const Command& command, const std::string& name) {
  for (const OptionSpec& o : command.Options)
    if (name == o.Name || (o.LongName && name == o.LongName)) return &o;
  return nullptr;
}

const Command* FindCommand(const std::vector<Command>& commands, const std::string& name) {
  for (const Command& c : commands)
    if (name == c.Name) return &c;
  return nullptr;
}

// Pads text to width. Text as wide as width or wider gets two spaces instead, so the next column
// never touches it: "help" at width 6 gives "help  ".
std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text + "  " : text + std::string(width - text.size(), ' ');
}

const char ExitStatusText[] =
    "Exit status: 0 done; 1 a failure, told in one line on standard error; 2 a usage error\n"
    "(an unknown option, a missing argument), told in one line and \"Try 'sfxbuild --help'.\"\n"
    "(inside a command: \"Try 'sfxbuild COMMAND --help'.\").\n";

// The options every command and the overview take, as the overview lists them.
const char CommonOptionsText[] =
    "Options:\n"
    "  -h, --help   shows this overview, or after a command that command's help\n"
    "  --version    shows the version\n\n";

}  // namespace

// The first value stored under name, or null. The pointer points into Options and is invalidated
// when Options grows.
const std::string* ParsedArguments::Find(const char* name) const {
  for (const auto& o : Options)
    if (o.first == name) return &o.second;
  return nullptr;
}

// Every value stored under name, in command-line order, for repeatable options.
std::vector<std::string> ParsedArguments::FindAll(const char* name) const {
  std::vector<std::string> values;
  for (const auto& o : Options)
    if (o.first == name) values.push_back(o.second);
  return values;
}

// Returns ExitUsage so that callers can return the call directly.
int UsageError(const std::string& problem) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", Program, problem.c_str(), Program);
  return ExitUsage;
}

int CommandUsageError(const char* command, const std::string& problem) {
  std::fprintf(stderr, "%s: %s: %s\nTry '%s %s --help'.\n", Program, command, problem.c_str(),
               Program, command);
  return ExitUsage;
}

void Warning(const std::string& text) { std::fprintf(stderr, "%s: warning: %s\n", Program, text.c_str()); }

int Failure(const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n", Program, problem.c_str());
  return ExitFailure;
}

// The first usage line starts with "usage: " and the rest are indented by seven spaces to align
// under it. width starts at 4, the length of "help", so the built-in help row lines up with the
// longest command name.
std::string OverviewHelp(const std::vector<Command>& commands) {
  std::string text;
  const char* lead = "usage: ";
  for (const Command& c : commands) {
    text += std::string(lead) + Program + " " + c.Name + " " + c.Synopsis + "\n";
    lead = "       ";
  }
  text += std::string(lead) + Program + " help " + HelpSynopsis + "\n";
  text += std::string("       ") + Program + " --help | --version\n\n";
  text += "Makes self-extracting packages for 32-bit Windows, checks and extracts them.\n\nCommands:\n";
  size_t width = 4;
  for (const Command& c : commands) width = std::max(width, std::strlen(c.Name));
  for (const Command& c : commands) text += "  " + Padded(c.Name, width + 2) + c.Summary + "\n";
  text += "  " + Padded("help", width + 2) + HelpSummary + "\n\n";
  text += CommonOptionsText;
  text += std::string("'") + Program + " help COMMAND' or '" + Program +
          " COMMAND --help' tells more about a command.\n";
  text += ExitStatusText;
  return text;
}

std::string CommandHelp(const Command& command) {
  std::string summary = command.Summary;
  // Capitalises a lowercase ASCII first letter so the summary reads as a sentence ("shows" becomes
  // "Shows"), and a period is added after it.
  if (!summary.empty() && summary[0] >= 'a' && summary[0] <= 'z') summary[0] = char(summary[0] - 32);
  std::string text = std::string("usage: ") + Program + " " + command.Name + " " +
                     command.Synopsis + "\n\n" + summary + ".\n";
  if (!command.Options.empty()) {
    // Each head is "Name, LongName VALUE", and width is the widest head, so all help texts start
    // in one column.
    size_t width = 0;
    std::vector<std::string> heads;
    for (const OptionSpec& o : command.Options) {
      heads.push_back(std::string(o.Name) + (o.LongName ? std::string(", ") + o.LongName : "") +
                      (o.ValueName ? std::string(" ") + o.ValueName : ""));
      width = std::max(width, heads.back().size());
    }
    text += "\n";
    for (size_t i = 0; i < heads.size(); ++i)
      text += "  " + Padded(heads[i], width + 2) + command.Options[i].Help + "\n";
    text += "An option's value may also follow an \"=\" (--name=VALUE, -o=VALUE) or a one-letter\n"
            "option (-oVALUE); \"--\" ends the options.\n";
  }
  // Details must point to a string; an empty one adds nothing.
  if (*command.Details) text += std::string("\n") + command.Details;
  text += std::string("\n") + ExitStatusText;
  return text;
}

// Returns -1 when the command should run, ExitDone after printing its help, or ExitUsage after a
// usage error. Options are stored under their short Name whichever spelling was given, so callers
// look them up by Name.
int ParseArguments(const Command& command, int argc, char** argv, int first,
                   ParsedArguments* parsed) {
  const char* name = command.Name;
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || !IsOption(arg)) {
      parsed->Operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(CommandHelp(command).c_str(), stdout);
      return ExitDone;
    }
    std::string value;
    bool inlineValue = false;
    // Only the long form splits at "=" here: "--out=a.exe" gives arg "--out" and value "a.exe".
    size_t equals = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
      inlineValue = true;
    } else if (arg.size() > 2 && arg[1] != '-') {
      // A one-letter option with its value joined to it, as getopt takes it (-oOUT.exe), or
      // after "=" as every option may have it (-o=OUT.exe).
      value = arg.substr(arg[2] == '=' ? 3 : 2);
      // "-oOUT" and "-o=OUT" both give arg "-o" and value "OUT". "-ab" thus becomes -a with value
      // "b", and is refused if -a takes no value.
      arg.resize(2);
      inlineValue = true;
    }
    // Checked after the split, so "--help=x" and "-hx" are refused rather than showing help.
    if (arg == "--help" || arg == "-h") return CommandUsageError(name, "option '" + arg + "' takes no value");
    const OptionSpec* option = FindOption(command, arg);
    if (!option) return CommandUsageError(name, "unknown option '" + arg + "'");
    // Looked up by option->Name, so giving the short and the long spelling of one option also
    // counts as twice.
    if (!option->Repeatable && parsed->Find(option->Name))
      return CommandUsageError(name, "option '" + arg + "' is given twice");
    if (!option->ValueName && inlineValue)
      return CommandUsageError(name, "option '" + arg + "' takes no value");
    if (option->ValueName && !inlineValue) {
      if (i + 1 >= argc)
        return CommandUsageError(name, "option '" + arg + "' needs a value (" + arg + " " +
                                           option->ValueName + ")");
      // The next argument is taken as the value even when it starts with '-'.
      value = argv[++i];
    }
    parsed->Options.emplace_back(option->Name, value);
  }
  // Required options are checked only after every argument is read, so their position on the
  // command line does not matter.
  for (const OptionSpec& o : command.Options)
    if (o.Required && !parsed->Find(o.Name))
      return CommandUsageError(name, std::string("missing option ") + o.Name + " " + o.ValueName);
  size_t needed = command.Operands.size();
  if (parsed->Operands.size() < needed)
    return CommandUsageError(name, std::string("missing operand ") + command.Operands[parsed->Operands.size()]);
  // OptionalOperand allows one operand beyond the required ones, and the first one past that is
  // reported as extra.
  size_t most = needed + (command.OptionalOperand ? 1 : 0);
  if (parsed->Operands.size() > most)
    return CommandUsageError(name, "extra operand '" + parsed->Operands[most] + "'");
  return -1;
}

int RunCommandLine(const std::vector<Command>& commands, const char* version, int argc,
                   char** argv) {
  if (argc < 2) return UsageError("no command given");
  std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    std::fputs(OverviewHelp(commands).c_str(), stdout);
    return ExitDone;
  }
  if (first == "--version") {
    // --version takes nothing after it.
    if (argc > 2) return UsageError(std::string("extra operand '") + argv[2] + "'");
    std::printf("%s (sfxhead) %s\nCopyright (c) 2026 the sfxhead developers\n"
                "MIT licence: free to use, change and pass on; no warranty.\n",
                Program, version);
    return ExitDone;
  }
  if (first == "help") {
    // The built-in help is parsed like any command, so "help --help" prints its own help and
    // unknown options get its usage error.
    Command help = {"help", HelpSummary, HelpSynopsis, {}, {}, "COMMAND", "", nullptr};
    ParsedArguments parsed;
    int status = ParseArguments(help, argc, argv, 2, &parsed);
    if (status >= 0) return status;
    if (parsed.Operands.empty()) {
      std::fputs(OverviewHelp(commands).c_str(), stdout);
      return ExitDone;
    }
    if (parsed.Operands[0] == "help") {
      std::fputs(CommandHelp(help).c_str(), stdout);
      return ExitDone;
    }
    const Command* c = FindCommand(commands, parsed.Operands[0]);
    if (!c) return UsageError("unknown command '" + parsed.Operands[0] + "'");
    std::fputs(CommandHelp(*c).c_str(), stdout);
    return ExitDone;
  }
  // Any other leading option is refused before a command is looked up.
  if (IsOption(first)) return UsageError("unknown option '" + first + "'");
  const Command* command = FindCommand(commands, first);
  if (!command) return UsageError("unknown command '" + first + "'");
  ParsedArguments parsed;
  int status = ParseArguments(*command, argc, argv, 2, &parsed);
  if (status >= 0) return status;
  // The command runs only after a parse that returned -1, and its result is the exit status.
  return command->Run(parsed);
}
