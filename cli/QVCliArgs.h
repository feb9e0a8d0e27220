// Command line of morvane-cli: the command table (names, flags, help texts, handlers; adding a
// command is adding a row) and the parser that turns argv into one parsed command.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "QVErrors.h"

struct TQVCliSession;

/// One flag of a command.
struct TQVCliFlag {
  std::string Name;       ///< with the dashes: "--package"
  std::string ValueName;  ///< empty for a switch
  bool Repeatable;        ///< may be given more than once
  std::string Help;
};

/// One command: its flags, its positional arguments and its help.
struct TQVCliCommandDef {
  std::string Name;
  std::string Synopsis;  ///< the arguments after the command name, for the usage line
  std::string Summary;   ///< one line for the command list
  std::string Details;   ///< the paragraph below the usage line
  std::vector<TQVCliFlag> Flags;
  size_t MinPositional;
  size_t MaxPositional;          ///< SIZE_MAX for "any number"
  int (*Run)(TQVCliSession& S);  ///< the handler; answers the exit status
};

/// The result of parsing argv.
struct TQVCliArgs {
  std::string Command;  ///< empty when only global flags (or nothing) were given
  bool Help = false;    ///< --help was given: print the help of Command (or the overview)
  std::string OptionsFile;
  std::string TempDir;
  bool Quiet = false;
  unsigned Jobs = 0;  ///< --jobs: threads of a run; 0 for all cores
  std::map<std::string, std::vector<std::string>> Values;  ///< flag name -> values in order
  std::vector<std::string> Positional;

  bool has(const std::string& Flag) const { return Values.count(Flag) > 0; }
  /// The last value of a flag, or Default when it was not given.
  std::string value(const std::string& Flag, const std::string& Default = "") const;
  /// Every value of a repeatable flag, in order.
  std::vector<std::string> values(const std::string& Flag) const;
};

/// The command table, in the order of the overview.
const std::vector<TQVCliCommandDef>& QVCliCommands();
/// The definition of a command, or null.
const TQVCliCommandDef* QVCliFindCommand(const std::string& Name);

/// Parses argv[1..]; raises EQVError (Usage) on bad usage. Global flags may come before or after
/// the command; "--flag=value" and "--flag value" are both accepted; "--" ends the flags.
TQVCliArgs QVCliParseArgs(const std::vector<std::string>& Argv);

/// The overview: every command with its summary, and the global flags.
std::string QVCliOverviewHelp();
/// The help of one command.
std::string QVCliCommandHelp(const TQVCliCommandDef& Def);

/// The accepted output formats.
inline const std::vector<std::string> kQVCliFormats = {"text", "csv", "json", "html"};
