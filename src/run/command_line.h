// The Linux command line: options in front of the DOS command line, which passes through
// untouched.
#pragma once

#include <string>
#include <vector>

#include "run/generator_run.h"

namespace talmor {

struct CommandLine {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::Run;
  RunOptions options;
  // The arguments after the options, joined with single blanks: the DOS command tail.
  std::string tail;
  // For UsageError: what was wrong, naming the option, e.g. "unrecognized option '--frob'".
  std::string usageError;
};

// Reads the options the way getopt_long does with an option string that begins with "+":
// arguments that begin with "-" are options up to the first one that does not, or up to
// "--", which is dropped; a lone "-" is no option. Short options may be bundled ("-nC DIR",
// "-CDIR"); a long option may be abbreviated to any prefix that names it alone, and takes
// its argument as "--directory=DIR" or "--directory DIR". An unknown or ambiguous option, a
// missing argument, or an argument given to an option that takes none is a usage error. The
// options are read in order, and the first -h, -V or usage error met decides.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The text of --help, lines ended by LF.
std::string usageText();
// The text of --version: the name and the version on one line.
std::string versionText();

inline constexpr int usageErrorStatus = 2;

// The whole program: reads the options, then answers --help or --version, reports a usage
// error (on standard error, status 2), or runs the generator. Gives the exit status.
int runCommandLine(const std::vector<std::string>& arguments, Host& host);
// The same on this machine: its clock, its system calls, its current directory and `console`.
int runOnThisMachine(const std::vector<std::string>& arguments, Console& console);

}  // namespace talmor
