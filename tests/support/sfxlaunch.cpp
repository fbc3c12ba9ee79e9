// sfxlaunch.exe: runs a package the way the tests do and prints what happened.
//
//   sfxlaunch [--tmp DIR] [--env NAME=VALUE]... [--cwd DIR] [--timeout MS] [--raw TEXT]
//             PACKAGE [ARG]...
//
// Each ARG is passed on as a blank and the argument, in double quotes when it is empty or holds
// a blank or tab; --raw TEXT is appended verbatim instead. Prints the exit code (hex and decimal)
// and the caption and text of every message box, which is dismissed with OK. Exits with 0 once
// the package has run, 1 when it could not be started or was killed after the timeout, 2 on
// a usage error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher.h"

int main(int argc, char** argv) {
  LaunchOptions options;
  bool raw = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
    if (i + 1 >= argc) break;
    std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--tmp") {
      options.Temp = value;
    } else if (flag == "--env" && value.find('=') != std::string::npos) {
      options.Environment.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
    } else if (flag == "--cwd") {
      options.WorkingDirectory = value;
    } else if (flag == "--timeout") {
      options.TimeoutMs = DWORD(strtoul(value.c_str(), nullptr, 10));
    } else if (flag == "--raw") {
      options.Arguments = value;
      raw = true;
    } else {
      fprintf(stderr, "sfxlaunch: unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  if (i >= argc) {
    fprintf(stderr,
            "usage: sfxlaunch [--tmp DIR] [--env NAME=VALUE]... [--cwd DIR] [--timeout MS] "
            "[--raw TEXT] PACKAGE [ARG]...\n");
    return 2;
  }
  options.Program = argv[i++];
  for (; !raw && i < argc; ++i) {
    std::string arg = argv[i];
    bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    options.Arguments += quote ? " \"" + arg + "\"" : " " + arg;
  }
  LaunchResult result = RunPackage(options);
  fputs(DescribeResult(result).c_str(), stdout);
  return result.StartError || result.TimedOut ? 1 : 0;
}
