/*
 * Holds one table of the commands and flags of morvane-cli and uses it both to parse the command
 * line and to build the help texts, so a flag added to the table is accepted and documented at
 * once. QVCliParseArgs walks the words in order, finds the command with QVCliFindCommand, checks
 * each flag against the global flags or those of that command, and gathers the result in a
 * TQVCliArgs, whose value and values methods read it afterwards. Bad usage is thrown as an
 * EQVError of kind Usage. The functions that carry out the commands are only stored in the table
 * here, not called.
 */
#include "QVCliArgs.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "QVCliCommands.h"

namespace {

// The fields of a flag are its name, the name of its value, whether it may be repeated, and its
// help. The flags defined here are copied into several commands, so a change to one reaches each
// command that lists it.
const TQVCliFlag kFlagPackage{"--package", "P", false,
                              "a package's BaseLanguage, its PackageGuid or a library path"};
// For query and run. The check command has its own --format entry, with sarif in place of html,
// and the format test in QVCliParseArgs has to agree with both texts.
const TQVCliFlag kFlagFormat{"--format", "FORMAT", false,
                             "text (default), csv, json or html: how the hits are written"};
const TQVCliFlag kFlagOutput{"--output", "FILE", false,
                             "write the hits to FILE instead of standard output"};
// The empty value name is what makes this a switch: the parser then takes no following word and
// refuses "--bom=x".
const TQVCliFlag kFlagBom{"--bom", "", false,
                          "csv only: begin with the UTF-8 byte-order mark (for spreadsheets)"};
// The parser does not check the name; it only makes sure that one is given.
const TQVCliFlag kFlagEncoding{"--encoding", "NAME", false,
                               "the sources' code page, a name iconv knows (default Windows-1252)"};

// How the package processes the sources: the project options of the workbench, as flags.
const TQVCliFlag kFlagDefine{"--define", "SYM", true,
                             "a conditional symbol defined before the first line; repeatable"};
// Repeated values are kept in the order given, which matters here because the folders are searched
// in that order.
const TQVCliFlag kFlagSearchPath{
    "--search-path", "DIR", true,
    "a folder searched for include files after the source's own; repeatable, in order"};
// Like the define, search path and whitespace flags, this is listed by tree, query, check and init
// but not by run, whose projects store these settings in their options.
const TQVCliFlag kFlagIgnoreMissingIncludes{
    "--ignore-missing-includes", "", false,
    "an include file that is not found is a warning and is taken as empty"};
const TQVCliFlag kFlagIgnoreWhitespace{"--ignore-whitespace", "", false,
                                       "leave spaces and line ends out of the trees"};

// Accepted before or after the command. The parser looks here first, so a command flag with the
// same name as one of these would never be reached.
const TQVCliFlag kGlobalFlags[] = {
    {"--options", "FILE", false, "the options file (default: morvane.bin beside the program)"},
    {"--temp", "DIR", false, "the folder for tree files (overrides the options' temp folder)"},
    {"--quiet", "", false, "no progress line and no run events on standard error"},
    {"--jobs", "N", false, "compile and query on N threads (default: all cores); same output"},
    {"--help", "", false, "show this help"},
    {"--version", "", false, "print the program's version"},
};

/// A positive number of threads.
unsigned parseJobs(const std::string& Value) {
  // At most four characters, all digits, so std::stoul can neither throw nor overflow. The digit
  // test also keeps out "-1", "+4" and " 4", which std::stoul by itself would accept.
  unsigned long n = 0;
  bool ok = !Value.empty() && Value.size() <= 4 &&
            Value.find_first_not_of("0123456789") == std::string::npos;
  if (ok) n = std::stoul(Value);
  // Zero passes the digit test and is refused here, as "0" or "0000"; "0016" is taken as 16.
  if (!ok || n == 0)
    throw EQVError(
        TQVErrorKind::Usage,
        "option '--jobs' needs a number of threads from 1 to 9999, not '" + Value + "'.");
  return static_cast<unsigned>(n);
}

// Each entry gives the name, synopsis, summary, details, flags, the least and greatest number of
// positional arguments, and the function of the command. The order of the entries is the order in
// the overview help. The details are printed as they stand, so their line breaks are set by hand.
std::vector<TQVCliCommandDef> makeCommands() {
  // SIZE_MAX as the greatest number means no limit. Rules between flags, such as query needing
  // --where, are not expressed in the table, and QVCliParseArgs does not test them; the table only
  // carries what it checks or prints.
  return {
      {"tree",
       "FILE [--package P] [--text-form]",
       "write the syntax tree of one source file",
       "Writes FILE's syntax tree to standard output exactly as the tree file holds it. The\n"
       "package's records go to standard error as \"path:line:col: error|warning|hint: reason\".\n"
       "Without --package, the first installed package whose file filter passes FILE is used.\n"
       "With --text-form, writes instead the text the package reads FILE as, each line ending in\n"
       "CR LF: for a form stored in binary, its text form as Delphi writes it. --names and\n"
       "--lines add attributes for people writing queries (the tree file stays as it is): name,\n"
       "the rule or token name of each r and t element (what a <%name%> blank takes), and col,\n"
       "the column of each token beside its line.",
       {kFlagPackage,
        kFlagEncoding,
        kFlagDefine,
        kFlagSearchPath,
        kFlagIgnoreMissingIncludes,
        kFlagIgnoreWhitespace,
        {"--text-form", "", false, "write the text the package reads FILE as, not its tree"},
        {"--names", "", false, "each r and t element with its rule or token name (name=\"...\")"},
        {"--lines", "", false, "each token element with its column beside its line (col=\"...\")"}},
       1,
       1,
       QVCliCmdTree},
      {"query",
       "--where XPATH [--column NAME=XPATH]... [--package P] [--format F] [--output FILE] PATH...",
       "run an ad-hoc query over files and folders",
       "Runs a query over the given files and folders (folders are scanned recursively for the\n"
       "files the package's filter passes), through the same compile, query and format steps as a\n"
       "project run. --where and --column take XPath as you write it ('//r[@ln < 10]', '&',\n"
       "'\"' included); morvane-cli makes it attribute text of the query's stylesheet. (Queries\n"
       "stored in the options keep their stored form: there < is written &lt; and & &amp;.)\n"
       "Rule names and token names may be written as blanks: <%with_stmt%>, <%tkExcept%>. An\n"
       "element's string value is its source text. Without --column the columns are File\n"
       "(/url/@id), Line (@ln) and Text (the node's source text without its line breaks).\n"
       "Without --package, the installed package whose file filter passes the files is used;\n"
       "when the paths hold files of several languages, the one whose grammar has every rule\n"
       "and token the blanks name.",
       {{"--where", "XPATH", false, "the selection: which tree nodes are hits"},
        {"--column", "NAME=XPATH", true, "a column of the hits, evaluated on each hit; repeatable"},
        kFlagPackage,
        kFlagEncoding,
        kFlagFormat,
        kFlagBom,
        kFlagOutput,
        kFlagDefine,
        kFlagSearchPath,
        kFlagIgnoreMissingIncludes,
        kFlagIgnoreWhitespace,
        {"--shard", "K/N", false,
         "run only the K-th of N equal parts of the files (join the parts' json with merge)"}},
       1,
       SIZE_MAX,
       QVCliCmdQuery},
      {"merge",
       "REPORT... [--output FILE]",
       "join the reports of shards (query json, check json or SARIF) into the report of one run",
       "Reads the json reports that 'query --shard K/N --format json' wrote for K = 1..N, given\n"
       "in the order of K, and writes the json report one run over all the files gives. The\n"
       "json or SARIF reports of 'check --shard K/N' (all of one kind, of the same rules) are\n"
       "joined the same way into the report one check over all the files writes.",
       {kFlagOutput},
       1,
       SIZE_MAX,
       QVCliCmdMerge},
      {"check",
       "--rules FILE... [--format F] [--output FILE] [--relative-to DIR] PATH...",
       "run the rules of rules files over files and folders, as CI systems read it",
       "Runs every rule of the rules files (--rules, repeatable) over the given files and\n"
       "folders in one pass per package: each file its filter passes is compiled (or its tree\n"
       "reused) and loaded once, and every rule applied to it. Writes the findings as text\n"
       "(\"file:line: severity: message [rule]\", by file), csv, json (an object of results,\n"
       "errors and summary) or SARIF 2.1.0 (--format sarif). Paths are\n"
       "relative to --relative-to (default: the current folder), written with '/'. A comment\n"
       "'{ morvane:ignore RULE-ID }' or '// morvane:ignore RULE-ID' on a hit's line or the\n"
       "line above suppresses it (SARIF keeps it, marked suppressed). With --baseline, results\n"
       "that an earlier SARIF report has (same rule, file and line text) are left out. Errors\n"
       "(one line each) and a summary line go to standard error, --quiet or not.\n"
       "Exit status: 0 nothing found and no errors; 1 errors (a file that does not compile, a\n"
       "rule that fails); 2 bad usage or setup; 4 findings of severity error (or of the\n"
       "severity --fail-on names, or higher), unless --no-fail-on-findings.\n"
       "With --test DIR, the rules run over the fixture files of DIR, whose lines say the hits\n"
       "they expect in a comment ('// expect: RULE-ID[, RULE-ID]'). A form's text has no\n"
       "comments: a fixture FILE with a file FILE.expect beside it takes its marks from there,\n"
       "one a line, 'LINE: RULE-ID[, RULE-ID]... [| TEXT]' (TEXT: the fixture's line as it\n"
       "reads, checked; '#' starts a comment line). Every missing or unexpected hit and every\n"
       "bad mark is a line of standard output, and the exit status is 1 when there is one.",
       {{"--rules", "FILE", true, "a rules file (JSON); repeatable"},
        {"--format", "FORMAT", false, "text (default), csv, json or sarif"},
        kFlagBom,
        kFlagOutput,
        {"--relative-to", "DIR", false, "paths of the report relative to DIR (default: .)"},
        {"--fail-on", "SEVERITY", false,
         "exit 4 on findings of SEVERITY or higher (default error)"},
        {"--no-fail-on-findings", "", false, "findings alone never make the exit status 4"},
        {"--baseline", "OLD.sarif", false, "report only results that OLD.sarif does not have"},
        {"--test", "DIR", false,
         "check the rules (default: the starter rules) against the fixtures of DIR"},
        {"--shard", "K/N", false,
         "check only the K-th of N equal parts of each package's files (join the parts' json or "
         "SARIF reports with merge)"},
        kFlagEncoding,
        kFlagDefine,
        kFlagSearchPath,
        kFlagIgnoreMissingIncludes,
        kFlagIgnoreWhitespace},
       0,
       SIZE_MAX,
       QVCliCmdCheck},
      {"run",
       "WORKSPACE.mws [--project NAME|GUID]... [--format F] [--output FILE] [--save]",
       "run the projects of a workspace",
       "Runs the workspace's projects (all of them unless --project is given) exactly as the Run\n"
       "command of the workbench does, and writes their hits. Each project is processed with\n"
       "the defines, search paths, encoding and switches its options store; --encoding\n"
       "overrides the encoding for this run (--save keeps the stored one).",
       {{"--project", "NAME|GUID", true, "run this project (by Name or ProjectGuid); repeatable"},
        kFlagEncoding,
        kFlagFormat,
        kFlagBom,
        kFlagOutput,
        {"--save", "", false, "store each project's hits and errors back into the workspace file"}},
       1,
       1,
       QVCliCmdRun},
      {"init",
       "WORKSPACE.mws (--project NAME --package P PATH... | --from PROJECT) --query NAME "
       "[--define SYM]... [--search-path DIR]...",
       "create a workspace, or add a project to one",
       "Creates the workspace file (or adds a project to an existing one) listing the given files\n"
       "and folders (folders are scanned recursively with the package's filter), linked to an\n"
       "installed package and to a query of the options. --define, --search-path, --encoding and\n"
       "the two --ignore switches are stored in the project's options, which every run then uses.\n"
       "--from reads a Delphi program or package (PROJECT.dpr, PROJECT.dpk) with the .dof and "
       ".cfg\n"
       "beside it: the project gets its name, its search path and conditional defines, and its\n"
       "files: the project file, the units its uses or contains clause names with in '...', and\n"
       "the other units found on the search path. PATHs given as well are added; the flags add\n"
       "to the project's own settings.",
       {{"--project", "NAME", false, "the new project's name"},
        {"--package", "P", false,
         "an installed package: its BaseLanguage, PackageGuid or LibraryPath"},
        {"--query", "NAME|GUID", false, "a query of the options (by Name or QueryGuid)"},
        {"--from", "PROJECT", false,
         "a Delphi project (.dpr, .dpk): its files, search path and defines"},
        kFlagDefine,
        kFlagSearchPath,
        kFlagEncoding,
        kFlagIgnoreMissingIncludes,
        kFlagIgnoreWhitespace},
       1,
       SIZE_MAX,
       QVCliCmdInit},
      {"schema",
       "P [--html FILE]",
       "print a package's grammar rules and tokens",
       "Prints the package's grammar rules (number, name, body) and its tokens (number, kind,\n"
       "name), tab-separated: the numbers trees carry as the id of their r and t elements.\n"
       "P names the package: its BaseLanguage, its PackageGuid or a library path. With --html,\n"
       "writes the package schema report to FILE instead.",
       {{"--html", "FILE", false, "write the schema report page to FILE"}},
       1,
       1,
       QVCliCmdSchema},
      {"packages",
       "",
       "list the installed packages",
       "One line per installed package: PackageGuid, BaseLanguage, LibraryPath (tab-separated).",
       {},
       0,
       0,
       QVCliCmdPackages},
      {"queries",
       "[--export FILE | --import FILE | --show NAME]",
       "list, show, export or import the queries of the options",
       "One line per query: QueryGuid, Name, the BaseLanguage of its package (tab-separated).\n"
       "--export writes the queries as a rules file (JSON, the format 'check --rules' reads);\n"
       "--import adds the rules of a rules file to the options, or updates the query of the same\n"
       "id (its guid, else its name's id); --show prints one query (by Name or QueryGuid) as a\n"
       "rules file.",
       {{"--export", "FILE", false, "write the queries as a rules file"},
        {"--import", "FILE", false, "add or update queries from a rules file (by id)"},
        {"--show", "NAME", false, "print one query as a rules file"}},
       0,
       0,
       QVCliCmdQueries},
      {"setup",
       "",
       "register the packages beside the program and the starter queries",
       "Makes the options usable: registers every package library found beside the program and\n"
       "adds the starter queries of each installed language, each only if it is missing (by its\n"
       "identifier). Creates the options file if it does not exist; never removes or changes\n"
       "anything that is already there.",
       {},
       0,
       0,
       QVCliCmdSetup},
  };
}

// Compares the whole name with its dashes. QVCliParseArgs asks this twice: to choose the list a
// flag is looked up in, and to let a repeated global flag through.
bool isGlobal(const std::string& Name) {
  return std::any_of(std::begin(kGlobalFlags), std::end(kGlobalFlags),
                     [&](const TQVCliFlag& f) { return f.Name == Name; });
}

// Command is empty as long as no command has been read, so an unknown option in front of the
// command points to the general help.
std::string helpHint(const std::string& Command) {
  return Command.empty() ? "see 'morvane-cli --help'" : "see 'morvane-cli " + Command + " --help'";
}

// Puts the help text in column 24. "  --bom" has 7 characters and gets 17 spaces; "
// --ignore-missing-includes" has 27, so its help starts on the next line, indented by 24.
void appendFlagLines(std::ostringstream& out, const TQVCliFlag& f) {
  std::string left = "  " + f.Name + (f.ValueName.empty() ? "" : " " + f.ValueName);
  out << left;
  // A left part of exactly 24 characters also moves the help down, since no space would remain
  // between the two.
  if (left.size() < 24)
    out << std::string(24 - left.size(), ' ');
  else
    out << "\n" << std::string(24, ' ');
  out << f.Help << "\n";
}

}  // namespace

// The last value wins, so "--jobs 2 --jobs 4" gives "4". Default is used only for a flag that was
// not given: a switch that was given yields its stored empty string, not Default.
std::string TQVCliArgs::value(const std::string& Flag, const std::string& Default) const {
  auto it = Values.find(Flag);
  return it == Values.end() || it->second.empty() ? Default : it->second.back();
}

// Returns a copy of the values in command-line order, or an empty list when the flag was not
// given.
std::vector<std::string> TQVCliArgs::values(const std::string& Flag) const {
  auto it = Values.find(Flag);
  return it == Values.end() ? std::vector<std::string>{} : it->second;
}

// The table is built on the first call and then stays unchanged until the program ends, so
// references and pointers into it remain valid. It copies the flag constants above, so the first
// call must come after they have been initialised, as it does in code run from main.
const std::vector<TQVCliCommandDef>& QVCliCommands() {
  static const std::vector<TQVCliCommandDef> commands = makeCommands();
  return commands;
}

// The match is exact, including case: "tree" is found, "Tree" is not. Returns null for an unknown
// name, which QVCliParseArgs turns into a usage error. The pointer is into the static table and
// must not be deleted.
const TQVCliCommandDef* QVCliFindCommand(const std::string& Name) {
  for (const auto& c : QVCliCommands())
    if (c.Name == Name) return &c;
  return nullptr;
}

// Makes one pass over the words and then checks the counts and the format. The first error found
// is thrown, so an unknown option is reported even when --help follows it.
TQVCliArgs QVCliParseArgs(const std::vector<std::string>& Argv) {
  TQVCliArgs args;
  // Stays null until the command has been read; up to then only global flags are known, and
  // "--where X query" fails as an unknown option.
  const TQVCliCommandDef* def = nullptr;
  bool flagsEnded = false;
  // Counts by index because a flag with a value may consume the following word too.
  for (size_t i = 0; i < Argv.size(); ++i) {
    const std::string& a = Argv[i];
    // Words without two leading dashes are arguments, so "-" and "-x" count as positional. After a
    // bare "--" this also holds for words such as "--odd.pas", which lets a path begin with
    // dashes.
    if (flagsEnded || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      // The first positional word is the command, even when it comes after "--"; the later ones
      // are its arguments.
      if (!def) {
        def = QVCliFindCommand(a);
        if (!def)
          throw EQVError(TQVErrorKind::Usage,
                         "unknown command '" + a + "' (" + helpHint("") + ").");
        args.Command = a;
      } else {
        args.Positional.push_back(a);
      }
      continue;
    }
    // The separator itself is dropped, and only the first one counts: a second "--" is taken as a
    // positional argument.
    if (a == "--") {
      flagsEnded = true;
      continue;
    }
    std::string name = a;
    std::string inlineValue;
    bool hasInline = false;
    // Splits at the first '=' only, so "--column=Name=@ln" gives the flag "--column" and the value
    // "Name=@ln". A value given as its own word is not split at all.
    if (auto eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      inlineValue = a.substr(eq + 1);
      hasInline = true;
    }
    // Remains null when neither list has the name, or when a command flag comes before its
    // command; both end in the unknown option error.
    const TQVCliFlag* flag = nullptr;
    if (isGlobal(name)) {
      for (const auto& f : kGlobalFlags)
        if (f.Name == name) flag = &f;
    } else if (def) {
      for (const auto& f : def->Flags)
        if (f.Name == name) flag = &f;
    }
    if (!flag)
      throw EQVError(TQVErrorKind::Usage,
                     "unknown option '" + name + "' (" + helpHint(args.Command) + ").");
    std::string v;
    // A non-empty value name means that the flag requires a value.
    if (!flag->ValueName.empty()) {
      if (hasInline) {
        v = inlineValue;
      } else if (i + 1 < Argv.size()) {
        // Takes the next word whatever it looks like and steps past it, so that the loop does not
        // read it again. If the flag is the last word, v stays empty and the check below reports
        // the missing value.
        v = Argv[++i];
      }
      // An empty value would silently mean "not given" (the default options file, standard
      // output), so it is a missing value.
      if (v.empty())
        throw EQVError(TQVErrorKind::Usage, "option '" + name + "' needs a value " +
                                                flag->ValueName + " (" + helpHint(args.Command) +
                                                ").");
    } else if (hasInline) {
      // Tests for the '=' and not for text after it, so "--quiet=" is refused just as "--quiet=1"
      // is.
      throw EQVError(TQVErrorKind::Usage,
                     "option '" + name + "' takes no value (" + helpHint(args.Command) + ").");
    }
    // A command's flag given twice is ambiguous; a global flag given again overrides (so a
    // wrapper may put defaults in front).
    auto& list = args.Values[name];
    // The list was created by the lookup above and is empty the first time a flag is seen, so a
    // non-empty one means a repetition. "--output a --output b" fails here, while a second --rules
    // or --define passes.
    if (!list.empty() && !flag->Repeatable && !isGlobal(name))
      throw EQVError(TQVErrorKind::Usage, "option '" + name + "' may be given only once (" +
                                              helpHint(args.Command) + ").");
    // Switches add an empty string, which makes their list non-empty and so lets the test above
    // notice a second one.
    list.push_back(v);
    // These global flags are also copied into fields of their own, where a later one overwrites an
    // earlier one. A bad --jobs value throws at this point, before the shortcut for --help below
    // is reached.
    if (name == "--help")
      args.Help = true;
    else if (name == "--options")
      args.OptionsFile = v;
    else if (name == "--temp")
      args.TempDir = v;
    else if (name == "--quiet")
      args.Quiet = true;
    else if (name == "--jobs")
      args.Jobs = parseJobs(v);
  }
  // Help and version requests need no complete command line, so "tree --help" passes without a
  // FILE. With no command there is nothing to check the counts against, and Command is returned
  // empty.
  if (args.Help || args.has("--version") || !def) return args;
  // For "tree" without a file this is 0 < 1. The message quotes the synopsis from the table, so it
  // shows the same usage as the help of the command.
  if (args.Positional.size() < def->MinPositional)
    throw EQVError(TQVErrorKind::Usage, "missing arguments: usage is 'morvane-cli " + def->Name +
                                            " " + def->Synopsis + "' (" + helpHint(args.Command) +
                                            ").");
  // MaxPositional is also the index of the first argument too many: "tree a.pas b.pas" has 2
  // arguments for a limit of 1, and Positional[1], "b.pas", is named. With SIZE_MAX the comparison
  // is never true.
  if (args.Positional.size() > def->MaxPositional)
    throw EQVError(TQVErrorKind::Usage, "unexpected argument '" +
                                            args.Positional[def->MaxPositional] + "' (" +
                                            helpHint(args.Command) + ").");
  // Only query, check and run list --format, so the flag has been refused for other commands by
  // now.
  if (args.has("--format")) {
    const std::string f = args.value("--format");
    // For check the shared list is adjusted: html is refused although the other commands take it,
    // and sarif is accepted beyond the list. The error texts below repeat these choices and have
    // to change with them.
    if (def->Name == "check"
            ? f == "html" || (f != "sarif" && std::find(kQVCliFormats.begin(), kQVCliFormats.end(),
                                                        f) == kQVCliFormats.end())
            : std::find(kQVCliFormats.begin(), kQVCliFormats.end(), f) == kQVCliFormats.end())
      throw EQVError(TQVErrorKind::Usage,
                     def->Name == "check"
                         ? "unknown format '" + f + "': use text, csv, json or sarif."
                         : "unknown format '" + f + "': use text, csv, json or html.");
  }
  // Comes after the format test, so an unknown format is reported before a misplaced --bom.
  if (args.has("--bom") && args.value("--format") != "csv")
    throw EQVError(TQVErrorKind::Usage,
                   "--bom is for the csv format (" + helpHint(args.Command) + ").");
  return args;
}

// Returns the text instead of printing it. The command lines come from the table, so a new entry
// appears here without further change.
std::string QVCliOverviewHelp() {
  std::ostringstream out;
  out << "usage: morvane-cli [--options FILE] [--temp DIR] [--quiet] [--jobs N] COMMAND [ARGS]\n\n"
         "Runs morvane's query pipeline without a window: syntax trees of Delphi sources,\n"
         "XPath queries over them, and the projects of workspace files.\n\ncommands:\n";
  for (const auto& c : QVCliCommands()) {
    std::string left = "  " + c.Name;
    // Pads the names to column 12: "  packages" has 10 characters and gets 2 spaces. The
    // subtraction is unsigned, so a command name may have at most 10 characters, and 9 if a space
    // is to remain before the summary.
    out << left << std::string(12 - left.size(), ' ') << c.Summary << "\n";
  }
  out << "\nglobal options:\n";
  for (const auto& f : kGlobalFlags) appendFlagLines(out, f);
  out << "\n'morvane-cli COMMAND --help' shows the help of one command.\n"
         "Exit status: 0 no errors; 1 the run logged errors; 2 bad usage or setup; check also 4:\n"
         "findings of severity error (see 'morvane-cli check --help').\n";
  return out.str();
}

// Builds the help of one command from its table entry, then adds the global flags, since they are
// accepted with each command.
std::string QVCliCommandHelp(const TQVCliCommandDef& Def) {
  std::ostringstream out;
  // The space is left out together with an empty synopsis, so packages and setup show just their
  // name in the usage line.
  out << "usage: morvane-cli " << Def.Name << (Def.Synopsis.empty() ? "" : " ") << Def.Synopsis
      << "\n\n"
      << Def.Details << "\n";
  // Commands without flags of their own, such as setup, get no empty "options" heading.
  if (!Def.Flags.empty()) {
    out << "\noptions:\n";
    for (const auto& f : Def.Flags) appendFlagLines(out, f);
  }
  out << "\nglobal options:\n";
  for (const auto& f : kGlobalFlags) appendFlagLines(out, f);
  return out.str();
}
