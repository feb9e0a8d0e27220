#include "QVCliCommands.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "QVBusinessRules.h"
#include "QVCliArgs.h"
#include "QVCliConsole.h"
#include "QVCliHits.h"
#include "QVCliRun.h"
#include "QVCliStarterQueries.h"
#include "QVErrors.h"
#include "QVObjectSchema.h"
#include "QVObjects.h"
#include "QVPackageF.h"
#include "QVQuery.h"
#include "QVUtility.h"
#include "QVWideString.h"
#include "QVXmlDom.h"

namespace fs = std::filesystem;

namespace {

using TAPackage = TAOptions_APackages_APackage;
using TAQuery = TAOptions_AQueries_AQuery;
using TAProject = TAWorkspace_AProjects_AProject;

/// Everything a command works with.
struct TQVCliSession {
  TQVCliSession(const TQVCliArgs& A, std::FILE* O, TQVCliConsole& C)
      : Args(A), Out(O), Console(C), Progress(new TQVCliProgress(C)) {}
  TQVCliSession(const TQVCliSession&) = delete;
  TQVCliSession& operator=(const TQVCliSession&) = delete;

  const TQVCliArgs& Args;
  std::FILE* Out;
  TQVCliConsole& Console;
  TQVIntf<TQVCliProgress> Progress;
  std::string OptionsFile;
  std::unique_ptr<TAOptions> Options;
  int ErrorsLogged = 0;

  ~TQVCliSession() {
    // Links go before the documents do, in the order they were made.
    if (Options && linked) {
      Options->GetAQueries()->DiactivateLinkTo(Options->GetAPackages());
      Options->GetAQueries()->DiactivateLinkTo(Options->GetATmpls());
    }
  }
  bool linked = false;
};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool sameText(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

std::string absolutePath(const std::string& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return (ec ? fs::path(p) : a).lexically_normal().string();
}

std::string defaultOptionsFile() { return QVGetProgramFolder() + "morvane.bin"; }

/// Writes Text to standard output; a failed write (a full disk, a closed pipe) is an error of the
/// command, never a silent success.
void writeStdout(std::FILE* Out, const std::string& Text) {
  errno = 0;
  std::fwrite(Text.data(), 1, Text.size(), Out);
  if (std::fflush(Out) != 0 || std::ferror(Out)) {
    const int error = errno;
    std::clearerr(Out);
    throw EQVSetup(std::string("Unable to write to standard output (") +
                   (error ? std::strerror(error) : "write error") + ").");
  }
}

/// Loads the options (or starts empty ones when allowed and the file does not exist), links the
/// queries to the packages and templates, and applies --temp.
void loadOptions(TQVCliSession& S, bool CreateIfMissing, bool ApplyTemp = true) {
  S.OptionsFile = S.Args.OptionsFile.empty() ? defaultOptionsFile() : S.Args.OptionsFile;
  struct stat st {};
  if (stat(S.OptionsFile.c_str(), &st) != 0) {
    if (!CreateIfMissing)
      throw EQVSetup("Unable to read options (" + S.OptionsFile +
                     "): the file does not exist; 'morvane-cli setup' creates it.");
    S.Options = std::make_unique<TAOptions>(nullptr);
  } else {
    try {
      TQVObjectStreamer streamer;
      S.Options = streamer.LoadObjectFromFile<TAOptions>(S.OptionsFile, "", QVOptionsValueProvider);
    } catch (const std::exception& e) {
      throw EQVSetup("Unable to read options (" + S.OptionsFile + "): " + e.what());
    }
  }
  S.Options->GetAQueries()->ActivateLinkTo(S.Options->GetAPackages());
  S.Options->GetAQueries()->ActivateLinkTo(S.Options->GetATmpls());
  S.linked = true;
  if (ApplyTemp && !S.Args.TempDir.empty()) {
    std::error_code ec;
    fs::create_directories(S.Args.TempDir, ec);
    if (!QVDirectoryExists(S.Args.TempDir))
      throw EQVSetup("Unable to use the temp folder (" + S.Args.TempDir + ").");
    S.Options->GetAGeneral()->SetTempFolder(absolutePath(S.Args.TempDir));
  }
}

/// Calls F for every element of a bag, with the cursor on it.
template <class TBag, class F>
void forEach(TBag* Bag, F f) {
  for (Bag->First(); !Bag->Eol(); Bag->Next()) f(Bag->CurrentElement());
}

/// The installed package that P names: its BaseLanguage, its PackageGuid or its LibraryPath.
TAPackage* findInstalledPackage(TQVCliSession& S, const std::string& P) {
  TAOptions_APackages* bag = S.Options->GetAPackages();
  for (int pass = 0; pass < 3; ++pass) {
    for (int32_t i = 0; i < bag->Count(); ++i) {
      bag->MoveTo(i);
      TAPackage* p = bag->CurrentElement();
      bool hit = pass == 0   ? sameText(p->GetBaseLanguage(), P)
                 : pass == 1 ? sameText(p->GetPackageGuid(), P)
                             : p->GetLibraryPath() == P ||
                                   absolutePath(GetLibraryFullName(p->GetLibraryPath())) ==
                                       absolutePath(GetLibraryFullName(P));
      if (hit) return p;
    }
  }
  return nullptr;
}

std::string knownPackages(TQVCliSession& S) {
  std::string names;
  forEach(S.Options->GetAPackages(), [&](TAPackage* p) {
    names += (names.empty() ? "" : ", ") + ("\"" + p->GetBaseLanguage() + "\"");
  });
  return names.empty() ? "none is installed; run 'morvane-cli setup'" : "installed: " + names;
}

/// The package P, installed or (for a library path) registered for this command only: the
/// package's identity comes from the library through the package rules.
TAPackage* resolvePackage(TQVCliSession& S, const std::string& P) {
  if (TAPackage* p = findInstalledPackage(S, P)) return p;
  bool looksLikeLibrary = P.find('/') != std::string::npos ||
                          (P.size() > 4 && sameText(P.substr(P.size() - 4), ".mlp"));
  if (!looksLikeLibrary) throw EQVSetup("Unknown package (" + P + "): " + knownPackages(S) + ".");
  TAOptions_APackages* bag = S.Options->GetAPackages();
  bag->Last();
  bag->InsertEmptyAfter();
  bag->Next();
  TAPackage* entry = bag->CurrentElement();
  entry->SetLibraryPath(P);
  try {
    TQVPackageRules().AssertObject(*entry);
  } catch (const std::exception& e) {
    bag->Last();
    bag->Remove();
    // Another build of an installed package (same PackageGuid) stands in for it for this
    // command; the options are not saved by the commands that name packages this way.
    std::string guid;
    try {
      TQVIntf<IQVMorvaneLanguagePackage> pkg;
      QVCreateInstance(P, nullptr, pkg);
      if (pkg) guid = TWideString::adopt(pkg->PackageGuid()).ansi();
    } catch (const std::exception&) {
    }
    for (int32_t i = 0; !guid.empty() && i < bag->Count(); ++i) {
      bag->MoveTo(i);
      if (sameText(bag->CurrentElement()->GetPackageGuid(), guid)) {
        bag->CurrentElement()->SetLibraryPath(P);
        return bag->CurrentElement();
      }
    }
    throw EQVSetup(e.what());
  }
  return entry;
}

TQVIntf<IQVMorvaneLanguagePackage> createPackage(TAPackage* P) {
  TQVIntf<IQVMorvaneLanguagePackage> pkg;
  try {
    QVCreateInstance(P->GetLibraryPath(), nullptr, pkg);
  } catch (const std::exception& e) {
    throw EQVSetup(e.what());
  }
  if (!pkg) throw EQVSetup("Unable to create instance of a package.");
  return pkg;
}

std::string filterOf(IQVMorvaneLanguagePackage* Pkg) {
  return TWideString::adopt(Pkg->FileNameFilter()).ansi();
}

/// The first installed package whose file filter passes FileName.
TAPackage* packageForFile(TQVCliSession& S, const std::string& FileName) {
  TAOptions_APackages* bag = S.Options->GetAPackages();
  for (int32_t i = 0; i < bag->Count(); ++i) {
    bag->MoveTo(i);
    TAPackage* p = bag->CurrentElement();
    TQVIntf<IQVMorvaneLanguagePackage> pkg;
    try {
      QVCreateInstance(p->GetLibraryPath(), nullptr, pkg);
    } catch (const std::exception& e) {
      S.Console.event(e.what());
      continue;
    }
    if (pkg && QVCanFileNamePassFilter(FileName, filterOf(pkg.get()))) return p;
  }
  throw EQVSetup("No installed package reads this file (" + FileName + "): " + knownPackages(S) +
                 "; name one with --package.");
}

/// The query that Q names, by QueryGuid or by Name.
TAQuery* findQuery(TQVCliSession& S, const std::string& Q) {
  TAOptions_AQueries* bag = S.Options->GetAQueries();
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < bag->Count(); ++i) {
      bag->MoveTo(i);
      TAQuery* q = bag->CurrentElement();
      if (pass == 0 ? sameText(q->GetQueryGuid(), Q) : q->GetName() == Q) return q;
    }
  }
  return nullptr;
}

/// The files named by Paths: a file as it is, a folder's files that pass Filter (recursively,
/// in name order). A path that does not exist is kept, so the run reports it as unreadable.
std::vector<std::string> expandPaths(const std::vector<std::string>& Paths,
                                     const std::string& Filter) {
  std::vector<std::string> files;
  for (const auto& p : Paths) {
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
      files.push_back(absolutePath(p));
      continue;
    }
    std::vector<std::string> found;
    for (fs::recursive_directory_iterator it(p, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec) && QVCanFileNamePassFilter(it->path().string(), Filter))
        found.push_back(absolutePath(it->path().string()));
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

/// The last-write time in the packed DOS form: date in the high 16 bits, time in the low.
int32_t packedModified(const struct stat& st) {
  std::tm tm{};
  time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  uint32_t date = static_cast<uint32_t>(((std::max(tm.tm_year - 80, 0) & 0x7F) << 9) |
                                        ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  uint32_t time = static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return static_cast<int32_t>((date << 16) | time);
}

void addFiles(TAProject* Project, const std::vector<std::string>& Files) {
  auto* bag = Project->GetAFiles();
  for (const auto& f : Files) {
    bag->Last();
    bag->InsertEmptyAfter();
    bag->Next();
    auto* file = bag->CurrentElement();
    file->SetQualifiedName(f);
    struct stat st {};
    if (stat(f.c_str(), &st) == 0) {
      file->SetSize(static_cast<int32_t>(st.st_size));
      file->SetModified(packedModified(st));
    }
  }
}

/// A new project linked to a package and a query, with the limit a new project gets.
TAProject* addProject(TAWorkspace* Ws, const std::string& Name, TAPackage* P, TAQuery* Q) {
  auto* bag = Ws->GetAProjects();
  bag->Last();
  bag->InsertEmptyAfter();
  bag->Next();
  TAProject* project = bag->CurrentElement();
  project->SetProjectGuid(QVCreateGuid());
  project->SetName(Name);
  auto* options = project->GetAOptions();
  options->SetMaxErrors(100);
  options->GetAPackageLink()->SetPackageGuid(P->GetPackageGuid());
  options->GetAPackageLink()->SetBaseLanguage(P->GetBaseLanguage());
  options->GetAQueryLink()->SetQueryGuid(Q->GetQueryGuid());
  options->GetAQueryLink()->SetName(Q->GetName());
  return project;
}

std::string lowerCategory(const std::string& c) {
  if (c == "Error") return "error";
  if (c == "Warning") return "warning";
  if (c == "Hint") return "hint";
  return "note";
}

/// "path:line:col: category: reason"; unknown positions are left out.
std::string recordLine(const std::string& Url, int32_t Line, int32_t Col,
                       const std::string& Category, const std::string& Reason) {
  std::string where = Url;
  if (Line > 0) {
    where += ":" + std::to_string(Line);
    if (Col > 0) where += ":" + std::to_string(Col);
  }
  return where + ": " + Category + ": " + Reason;
}

/// Writes the project's error-list entries from First on, one line each; answers how many
/// were written and adds the errors among them to the session's count.
int32_t reportErrors(TQVCliSession& S, TAProject* Project, int32_t First) {
  auto* errors = Project->GetAErrors();
  const int32_t count = errors->Count();
  for (int32_t i = First; i < count; ++i) {
    errors->MoveTo(i);
    auto* e = errors->CurrentElement();
    if (e->GetCategory() == "Error") ++S.ErrorsLogged;
    S.Console.event(recordLine(e->GetUrl(), e->GetLineNo(), e->GetLinePos(),
                               lowerCategory(e->GetCategory()), e->GetReason()));
  }
  errors->Last();
  return count - First;
}

/// Where hits go: standard output, or the --output file (written safely at the end).
void writeOutput(TQVCliSession& S, const std::string& Text) {
  const std::string out = S.Args.value("--output");
  // A hits page that could not be formatted has been reported already; write no empty page.
  if (Text.empty() && S.Args.value("--format") == "html") return;
  if (out.empty()) {
    writeStdout(S.Out, Text);
    return;
  }
  try {
    QVSaveFileAtomically(out, Text);
  } catch (const std::exception& e) {
    throw EQVSetup(std::string("Unable to write the output (") + out + "): " + e.what());
  }
}

size_t terminalColumns(std::FILE* f) {
  if (!isatty(fileno(f))) return 0;
  winsize ws{};
  if (ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

/// The hits of finished runs in the chosen format.
std::string formatHits(TQVCliSession& S, const std::vector<TQVCliRunResult>& Runs) {
  const std::string format = S.Args.value("--format", "text");
  if (format == "html") {
    if (Runs.size() != 1)
      throw EQVUsage("the html format writes one project's hits page; choose one with --project.");
    return Runs[0].Html;
  }
  TQVHitTable all;
  for (const auto& r : Runs) QVAppendHits(all, r.Hits);
  if (format == "csv") return QVFormatHitsCsv(all);
  if (format == "json") return QVFormatHitsJson(all);
  // Text: one table per project, titled when there are several. On a terminal the table fits its
  // width; elsewhere (a pipe, a file, --output) long cells are shortened to 80 characters.
  size_t width = S.Args.has("--output") ? 0 : terminalColumns(S.Out);
  std::string text;
  for (const auto& r : Runs) {
    if (Runs.size() > 1) text += (text.empty() ? "" : "\n") + r.ProjectName + ":\n";
    text += QVFormatHitsText(r.Hits, width, width ? 0 : 80);
  }
  return text;
}

std::vector<std::string> columnNames(TAQuery* Query) {
  std::vector<std::string> names;
  forEach(Query->GetAColumns(),
          [&](TAOptions_AQueries_AQuery_AColumns_AColumn* c) { names.push_back(c->GetName()); });
  return names;
}

/// Runs Project with Package and Query as the Run command does, reporting as it goes.
TQVCliRunResult runProject(TQVCliSession& S, TAProject* Project, TAPackage* Package,
                           TAQuery* Query) {
  TQVIntf<IQVMorvaneLanguagePackage> pkg = createPackage(Package);
  S.Progress->setTotal(Project->GetAFiles()->Count());
  TQVCliRunResult r;
  // Entries of the error list are written as they arrive, before the event that follows them.
  int32_t printed = 0;
  try {
    r = QVCliRunProject(
        S.Progress.get(), pkg.get(), Project, Query,
        [&](const std::string& Event) {
          printed += reportErrors(S, Project, printed);
          ++S.ErrorsLogged;
          S.Console.event(Event);
        },
        S.Args.Jobs);
  } catch (const std::exception& e) {
    S.Console.clearProgress();
    // A query whose blanks do not fit the grammar is bad usage; anything else that ends the run
    // (a source that vanished, a tree file that cannot be written) is an error of this project,
    // which then shows no hits.
    const std::string what = e.what();
    if (what.rfind("Syntax error (", 0) == 0) throw EQVSetup(what);
    printed += reportErrors(S, Project, printed);
    ++S.ErrorsLogged;
    S.Console.error("morvane-cli " + S.Args.Command + ": project " + Project->GetName() + ": " +
                    what);
    r = TQVCliRunResult{};
    r.Hits.Columns = columnNames(Query);
  }
  S.Console.clearProgress();
  reportErrors(S, Project, printed);
  r.ProjectName = Project->GetName();
  return r;
}

int exitStatus(const TQVCliSession& S) { return S.ErrorsLogged ? kQVExitErrors : kQVExitOk; }

// The commands.

int cmdTree(TQVCliSession& S) {
  loadOptions(S, false);
  const std::string file = absolutePath(S.Args.Positional[0]);
  TAPackage* p = S.Args.has("--package") ? resolvePackage(S, S.Args.value("--package"))
                                         : packageForFile(S, file);
  TQVIntf<IQVMorvaneLanguagePackage> pkg = createPackage(p);
  std::string tree;
  bool ok = QVCliProduceTree(pkg.get(), S.Progress.get(), file, tree,
                             [&](TQVMorvaneProcessingInfoCategory Category, const std::string& Url,
                                 int32_t Line, int32_t Col, const std::string& Reason) {
                               const char* c = Category == icError     ? "error"
                                               : Category == icWarning ? "warning"
                                               : Category == icHint    ? "hint"
                                                                       : "note";
                               if (Category == icError) ++S.ErrorsLogged;
                               S.Console.error(recordLine(Url, Line, Col, c, Reason));
                             });
  if (!ok) {
    if (!S.ErrorsLogged) {
      ++S.ErrorsLogged;
      S.Console.error(recordLine(file, 0, 0, "error", "Unknown syntax error."));
    }
    return kQVExitErrors;
  }
  writeStdout(S.Out, tree);
  return exitStatus(S);
}

/// The rule names written in "<%" ... "%>" blanks of Text, in order.
std::vector<std::string> blankNames(const std::string& Text) {
  std::vector<std::string> names;
  for (size_t p = Text.find("<%"); p != std::string::npos; p = Text.find("<%", p)) {
    size_t q = Text.find("%>", p + 2);
    if (q == std::string::npos) break;
    names.push_back(Text.substr(p + 2, q - p - 2));
    p = q + 2;
  }
  return names;
}

/// True when the package's grammar has a rule of every name in Names.
bool grammarHasRules(IQVMorvaneLanguagePackage* Pkg, const std::vector<std::string>& Names) {
  auto schema = TQVIntf<IQVMorvaneSchema>::adopt(Pkg->IYaccSchema());
  if (!schema) return false;
  std::vector<std::string> rules;
  for (int32_t i = 0; i < schema->GetCount(); ++i)
    rules.push_back(TWideString::adopt(schema->GetName(i)).ansi());
  return std::all_of(Names.begin(), Names.end(), [&](const std::string& n) {
    return std::find(rules.begin(), rules.end(), n) != rules.end();
  });
}

/// Checks once, before any file is compiled, that the ad-hoc query makes a stylesheet the XML
/// component compiles: a bad expression is bad usage, reported in one line, rather than the same
/// failure once for every file of the run.
void checkQueryCompiles(IQVMorvaneLanguagePackage* Pkg, TAQuery& Query) {
  auto schema = TQVIntf<IQVMorvaneSchema>::adopt(Pkg->IYaccSchema());
  std::string xsl;
  try {
    xsl = TQVFillInBlanksQuery::TranslateQueryFromSemanticToSchema(
        TQVFillInBlanksQuery::ProcessingTemplate(Query), schema.get());
  } catch (const std::exception& e) {
    throw EQVUsage(e.what());
  }
  TQVXmlDocument sheet;
  sheet.LoadXml(xsl, true);
  if (sheet.ParseError().ErrorCode != 0)
    throw EQVUsage("the query's expressions do not make a well-formed stylesheet (" +
                   sheet.ParseError().Reason +
                   "); an expression is attribute text: write < as &lt; and & as &amp;.");
  TQVXmlDocument empty;
  empty.LoadXml("<url/>");
  try {
    empty.TransformNode(sheet);
  } catch (const std::exception& e) {
    throw EQVUsage(std::string("the query does not compile (") + e.what() + ").");
  }
}

int cmdQuery(TQVCliSession& S) {
  if (!S.Args.has("--where"))
    throw EQVUsage("--where XPATH is required (see 'morvane-cli query --help').");
  // The expressions go verbatim into attributes of the query's stylesheet.
  std::vector<std::string> expressions = S.Args.values("--column");
  expressions.push_back(S.Args.value("--where"));
  for (const auto& x : expressions)
    if (x.find('"') != std::string::npos)
      throw EQVUsage(
          "an XPath expression of a query cannot hold a double quote; write literals "
          "in single quotes ('" +
          x + "').");
  loadOptions(S, false);
  // Which package: the one named, else the first installed one that reads some of the files.
  TAPackage* package = nullptr;
  std::vector<std::string> files;
  if (S.Args.has("--package")) {
    package = resolvePackage(S, S.Args.value("--package"));
    files = expandPaths(S.Args.Positional, filterOf(createPackage(package).get()));
  } else {
    // Every installed package that reads some of the files; with several (a folder of units
    // and forms), the one whose grammar has every rule the query names in blanks.
    struct TCandidate {
      TAPackage* Package;
      TQVIntf<IQVMorvaneLanguagePackage> Instance;
      std::vector<std::string> Files;
    };
    std::vector<TCandidate> candidates;
    TAOptions_APackages* bag = S.Options->GetAPackages();
    for (int32_t i = 0; i < bag->Count(); ++i) {
      bag->MoveTo(i);
      TAPackage* p = bag->CurrentElement();
      TQVIntf<IQVMorvaneLanguagePackage> pkg;
      try {
        QVCreateInstance(p->GetLibraryPath(), nullptr, pkg);
      } catch (const std::exception&) {
        continue;
      }
      const std::string filter = filterOf(pkg.get());
      std::vector<std::string> found = expandPaths(S.Args.Positional, filter);
      bool anyReadable = std::any_of(found.begin(), found.end(), [&](const std::string& f) {
        return QVCanFileNamePassFilter(f, filter);
      });
      if (anyReadable) candidates.push_back({p, pkg, std::move(found)});
    }
    if (candidates.empty())
      throw EQVSetup("No installed package reads these files: " + knownPackages(S) +
                     "; name one with --package.");
    if (candidates.size() > 1) {
      std::string text = S.Args.value("--where");
      for (const auto& c : S.Args.values("--column")) text += c;
      const std::vector<std::string> blanks = blankNames(text);
      std::vector<TCandidate> fitting;
      for (TCandidate& c : candidates)
        if (!blanks.empty() && grammarHasRules(c.Instance.get(), blanks)) fitting.push_back(c);
      if (fitting.size() != 1) {
        std::string names;
        for (const TCandidate& c : candidates)
          names += (names.empty() ? "" : ", ") + c.Package->GetBaseLanguage();
        throw EQVUsage("these paths hold files of several languages (" + names +
                       "); name one with --package.");
      }
      candidates = std::move(fitting);
    }
    package = candidates.front().Package;
    files = std::move(candidates.front().Files);
  }
  // The ad-hoc query lives in the options for this run only; they are not saved.
  TAOptions_AQueries* queries = S.Options->GetAQueries();
  queries->Last();
  queries->InsertEmptyAfter();
  queries->Next();
  TAQuery* query = queries->CurrentElement();
  query->SetQueryGuid(QVCreateGuid());
  query->SetName("query");
  query->SetWhere(S.Args.value("--where"));
  query->GetAPackageLink()->SetPackageGuid(package->GetPackageGuid());
  query->GetAPackageLink()->SetBaseLanguage(package->GetBaseLanguage());
  std::vector<std::pair<std::string, std::string>> columns;
  for (const auto& c : S.Args.values("--column")) {
    auto eq = c.find('=');
    if (eq == std::string::npos || eq == 0)
      throw EQVUsage("a column is NAME=XPATH, not '" + c + "'.");
    // The json format keys each hit's values by column name.
    const std::string name = c.substr(0, eq);
    for (const auto& [known, what] : columns)
      if (known == name) throw EQVUsage("the column name '" + name + "' is given twice.");
    columns.emplace_back(name, c.substr(eq + 1));
  }
  if (columns.empty())
    columns = {{"File", "/url/@id"}, {"Line", "@ln"}, {"Text", "translate(., '&#13;&#10;', '')"}};
  auto* cols = query->GetAColumns();
  for (const auto& [name, what] : columns) {
    cols->Last();
    cols->InsertEmptyAfter();
    cols->Next();
    cols->CurrentElement()->SetName(name);
    cols->CurrentElement()->SetWhat(what);
  }
  checkQueryCompiles(createPackage(package).get(), *query);
  // A workspace of one project holding the files, linked to the options as a real one is.
  TAWorkspace ws(nullptr);
  ws.ActivateLinkTo(S.Options.get());
  TAProject* project = addProject(&ws, "query", package, query);
  addFiles(project, files);
  std::vector<TQVCliRunResult> runs{runProject(S, project, package, query)};
  ws.DiactivateLinkTo(S.Options.get());
  writeOutput(S, formatHits(S, runs));
  return exitStatus(S);
}

std::unique_ptr<TAWorkspace> loadWorkspace(const std::string& File) {
  try {
    TQVObjectStreamer streamer;
    return streamer.LoadObjectFromFile<TAWorkspace>(File, "", nullptr);
  } catch (const std::exception& e) {
    throw EQVSetup("Unable to read workspace (" + File + "): " + e.what());
  }
}

void saveWorkspace(TAWorkspace& Ws, const std::string& File) {
  try {
    TQVObjectStreamer streamer;
    streamer.SaveObjectToFile(File, "", Ws);
  } catch (const std::exception& e) {
    throw EQVSetup("Unable to save workspace (" + File + "): " + e.what());
  }
}

int cmdRun(TQVCliSession& S) {
  loadOptions(S, false);
  const std::string file = S.Args.Positional[0];
  std::unique_ptr<TAWorkspace> ws = loadWorkspace(file);
  ws->ActivateLinkTo(S.Options.get());
  struct TPlanned {
    TAProject* Project;
    TAPackage* Package;
    TAQuery* Query;
  };
  // Pick the projects and check that each one's package and query are installed before
  // anything runs.
  std::vector<TPlanned> plan;
  std::vector<std::string> wanted = S.Args.values("--project");
  std::vector<bool> found(wanted.size(), false);
  forEach(ws->GetAProjects(), [&](TAProject* p) {
    bool take = wanted.empty();
    for (size_t i = 0; i < wanted.size(); ++i) {
      if (p->GetName() == wanted[i] || sameText(p->GetProjectGuid(), wanted[i])) {
        take = true;
        found[i] = true;
      }
    }
    if (take) plan.push_back({p, nullptr, nullptr});
  });
  for (size_t i = 0; i < wanted.size(); ++i)
    if (!found[i]) throw EQVSetup("No project " + wanted[i] + " in the workspace (" + file + ").");
  if (plan.empty()) throw EQVSetup("The workspace has no projects (" + file + ").");
  for (auto& step : plan) {
    auto* options = step.Project->GetAOptions();
    const std::string name = step.Project->GetName();
    forEach(S.Options->GetAPackages(), [&](TAPackage* p) {
      if (!step.Package && p->GetPackageGuid() == options->GetAPackageLink()->GetPackageGuid())
        step.Package = p;
    });
    if (!step.Package)
      throw EQVSetup("Unable to create instance of a package (project " + name + ": package " +
                     options->GetAPackageLink()->GetBaseLanguage() + " " +
                     options->GetAPackageLink()->GetPackageGuid() +
                     " is not installed; 'morvane-cli packages' lists them).");
    forEach(S.Options->GetAQueries(), [&](TAQuery* q) {
      if (!step.Query && q->GetQueryGuid() == options->GetAQueryLink()->GetQueryGuid())
        step.Query = q;
    });
    if (!step.Query)
      throw EQVSetup("Unable to find query definition (project " + name + ": query " +
                     options->GetAQueryLink()->GetName() + " " +
                     options->GetAQueryLink()->GetQueryGuid() +
                     " is not in the options; 'morvane-cli queries' lists them).");
  }
  if (S.Args.value("--format") == "html" && plan.size() != 1)
    throw EQVUsage("the html format writes one project's hits page; choose one with --project.");
  std::vector<TQVCliRunResult> runs;
  for (auto& step : plan) {
    step.Project->GetAErrors()->Clear();
    runs.push_back(runProject(S, step.Project, step.Package, step.Query));
  }
  // The hits first: a workspace that cannot be saved must not cost the run's output.
  writeOutput(S, formatHits(S, runs));
  if (S.Args.has("--save")) saveWorkspace(*ws, file);
  ws->DiactivateLinkTo(S.Options.get());
  return exitStatus(S);
}

int cmdInit(TQVCliSession& S) {
  for (const char* f : {"--project", "--package", "--query"})
    if (!S.Args.has(f))
      throw EQVUsage(std::string(f) + " is required (see 'morvane-cli init --help').");
  loadOptions(S, false, false);
  const std::string file = S.Args.Positional[0];
  TAPackage* package = findInstalledPackage(S, S.Args.value("--package"));
  if (!package)
    throw EQVSetup("Unknown package (" + S.Args.value("--package") + "): " + knownPackages(S) +
                   ".");
  TAQuery* query = findQuery(S, S.Args.value("--query"));
  if (!query)
    throw EQVSetup("Unknown query (" + S.Args.value("--query") +
                   "): 'morvane-cli queries' lists them.");
  const std::string queryGuid = query->GetAPackageLink()->GetPackageGuid();
  if (!queryGuid.empty() && !sameText(queryGuid, package->GetPackageGuid()))
    throw EQVSetup("The query " + query->GetName() + " is written for " +
                   query->GetAPackageLink()->GetBaseLanguage() + ", not for " +
                   package->GetBaseLanguage() + ".");
  std::vector<std::string> paths(S.Args.Positional.begin() + 1, S.Args.Positional.end());
  for (const auto& p : paths) {
    std::error_code ec;
    if (!fs::exists(p, ec)) throw EQVSetup("No such file or folder (" + p + ").");
  }
  std::vector<std::string> files = expandPaths(paths, filterOf(createPackage(package).get()));
  if (files.empty())
    throw EQVSetup("No file in these folders is a " + package->GetBaseLanguage() + " file.");

  struct stat st {};
  bool exists = stat(file.c_str(), &st) == 0;
  std::unique_ptr<TAWorkspace> ws =
      exists ? loadWorkspace(file) : std::make_unique<TAWorkspace>(nullptr);
  const std::string name = S.Args.value("--project");
  forEach(ws->GetAProjects(), [&](TAProject* p) {
    if (p->GetName() == name)
      throw EQVSetup("The workspace already has a project " + name + " (" + file + ").");
  });
  if (!exists) {
    auto* identity = ws->GetAWorkspace();
    identity->SetWorkspaceGuid(QVCreateGuid());
    identity->SetUrl(absolutePath(file));
    identity->SetName(fs::path(file).stem().string());
  }
  addFiles(addProject(ws.get(), name, package, query), files);
  saveWorkspace(*ws, file);
  S.Console.event((exists ? "Added project " : "Created workspace " + file + " with project ") +
                  name + ": " + std::to_string(files.size()) +
                  (files.size() == 1 ? " file" : " files") + ", query " + query->GetName() + ".");
  return kQVExitOk;
}

int cmdSchema(TQVCliSession& S) {
  loadOptions(S, false, false);
  TAPackage* p = resolvePackage(S, S.Args.Positional[0]);
  TQVIntf<IQVMorvaneLanguagePackage> pkg = createPackage(p);
  if (S.Args.has("--html")) {
    const std::string html = S.Args.value("--html");
    try {
      QVCliWriteSchemaReport(pkg.get(), html);
    } catch (const std::exception& e) {
      throw EQVSetup(e.what());
    }
    S.Console.event("Wrote the schema report of " + p->GetBaseLanguage() + " to " + html + ".");
    return kQVExitOk;
  }
  std::string out =
      "# " + p->GetBaseLanguage() + " " + p->GetPackageGuid() + "\n# rules: number, name, body\n";
  auto rules = TQVIntf<IQVMorvaneSchema>::adopt(pkg->IYaccSchema());
  for (int32_t i = 0; rules && i < rules->GetCount(); ++i)
    out += std::to_string(rules->GetId(i)) + "\t" + TWideString::adopt(rules->GetName(i)).ansi() +
           "\t" + TWideString::adopt(rules->GetSemantics(i)).ansi() + "\n";
  // Token entries are numbered from 1; the kinds that trees carry as the id of "t" elements
  // follow the parser generator's numbering, 256 + the entry number.
  out += "# tokens: number, kind (the id of t elements), name\n";
  auto tokens = TQVIntf<IQVMorvaneSchema>::adopt(pkg->ILexSchema());
  for (int32_t i = 0; tokens && i < tokens->GetCount(); ++i)
    out += std::to_string(tokens->GetId(i)) + "\t" + std::to_string(256 + tokens->GetId(i)) + "\t" +
           TWideString::adopt(tokens->GetName(i)).ansi() + "\n";
  writeStdout(S.Out, out);
  return kQVExitOk;
}

int cmdPackages(TQVCliSession& S) {
  loadOptions(S, false, false);
  std::string out;
  forEach(S.Options->GetAPackages(), [&](TAPackage* p) {
    out += p->GetPackageGuid() + "\t" + p->GetBaseLanguage() + "\t" + p->GetLibraryPath() + "\n";
  });
  writeStdout(S.Out, out);
  return kQVExitOk;
}

int cmdQueries(TQVCliSession& S) {
  loadOptions(S, false, false);
  std::string out;
  forEach(S.Options->GetAQueries(), [&](TAQuery* q) {
    out += q->GetQueryGuid() + "\t" + q->GetName() + "\t" +
           q->GetAPackageLink()->GetBaseLanguage() + "\n";
  });
  writeStdout(S.Out, out);
  return kQVExitOk;
}

int cmdSetup(TQVCliSession& S) {
  loadOptions(S, true, false);
  const std::string folder = QVGetProgramFolder();
  int failures = 0;
  std::vector<std::string> done;
  // Every package library beside the program, in name order.
  std::vector<std::string> libraries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && it->path().extension() == ".mlp")
      libraries.push_back(it->path().filename().string());
  std::sort(libraries.begin(), libraries.end());
  TAOptions_APackages* packages = S.Options->GetAPackages();
  for (const auto& lib : libraries) {
    packages->Last();
    packages->InsertEmptyAfter();
    packages->Next();
    TAPackage* entry = packages->CurrentElement();
    entry->SetLibraryPath(lib);
    bool keep = false;
    std::string failure;
    try {
      TQVPackageRules().AssertObject(*entry);
      keep = true;
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (keep) {
      done.push_back("Registered package " + entry->GetBaseLanguage() + " (" + lib + ").");
      continue;
    }
    // Drop the trial entry again; a package already installed (same identifier) is no failure.
    packages->Last();
    packages->Remove();
    if (failure.rfind("Can't have more than one package with the same id", 0) != 0) {
      ++failures;
      S.Console.error("morvane-cli setup: " + failure);
    }
  }
  if (libraries.empty())
    S.Console.error("morvane-cli setup: no package library (*.mlp) beside the program (" + folder +
                    ") yet.");
  // The starter queries of every installed language, each only if its identifier is missing.
  for (const auto& sq : QVStarterQueries()) {
    TAPackage* package = nullptr;
    forEach(packages, [&](TAPackage* p) {
      if (!package && p->GetBaseLanguage() == sq.BaseLanguage) package = p;
    });
    if (!package || findQuery(S, sq.QueryGuid)) continue;
    TAOptions_AQueries* queries = S.Options->GetAQueries();
    queries->Last();
    queries->InsertEmptyAfter();
    queries->Next();
    TAQuery* q = queries->CurrentElement();
    q->SetQueryGuid(sq.QueryGuid);
    q->SetName(sq.Name);
    q->SetDescription(sq.Description);
    q->SetWhere(sq.Where);
    q->GetAPackageLink()->SetPackageGuid(package->GetPackageGuid());
    q->GetAPackageLink()->SetBaseLanguage(package->GetBaseLanguage());
    auto* cols = q->GetAColumns();
    for (const auto& c : sq.Columns) {
      cols->Last();
      cols->InsertEmptyAfter();
      cols->Next();
      cols->CurrentElement()->SetName(c.Name);
      cols->CurrentElement()->SetWhat(c.What);
    }
    done.push_back("Added query " + sq.Name + ".");
  }
  struct stat st {};
  bool exists = stat(S.OptionsFile.c_str(), &st) == 0;
  if (!done.empty() || !exists) {
    try {
      TQVObjectStreamer streamer;
      streamer.SaveObjectToFile(S.OptionsFile, "", *S.Options);
    } catch (const std::exception& e) {
      throw EQVSetup("Unable to save options (" + S.OptionsFile + "): " + e.what());
    }
  }
  std::string out;
  for (const auto& d : done) out += d + "\n";
  out += done.empty() ? "Options up to date: " + S.OptionsFile + "\n"
                      : "Saved options: " + S.OptionsFile + "\n";
  writeStdout(S.Out, out);
  return failures ? kQVExitErrors : kQVExitOk;
}

using TQVCliHandler = std::function<int(TQVCliSession&)>;

const std::map<std::string, TQVCliHandler>& handlers() {
  static const std::map<std::string, TQVCliHandler> h = {
      {"tree", cmdTree},       {"query", cmdQuery},   {"run", cmdRun},
      {"init", cmdInit},       {"schema", cmdSchema}, {"packages", cmdPackages},
      {"queries", cmdQueries}, {"setup", cmdSetup},
  };
  return h;
}

}  // namespace

int QVCliExecute(const std::vector<std::string>& Argv, std::FILE* Out, std::FILE* Err) {
  TQVCliArgs args;
  try {
    args = QVCliParseArgs(Argv);
  } catch (const EQVUsage& e) {
    std::fprintf(Err, "morvane-cli: %s\n", TQVCliConsole::oneLine(e.what()).c_str());
    return kQVExitSetup;
  }
  if (args.Help) {
    const TQVCliCommandDef* def = QVCliFindCommand(args.Command);
    try {
      writeStdout(Out, def ? QVCliCommandHelp(*def) : QVCliOverviewHelp());
    } catch (const std::exception& e) {
      std::fprintf(Err, "morvane-cli: %s\n", e.what());
      return kQVExitSetup;
    }
    return kQVExitOk;
  }
  if (args.Command.empty()) {
    std::fputs("morvane-cli: no command given (see 'morvane-cli --help').\n", Err);
    return kQVExitSetup;
  }
  TQVCliConsole console(Err, !args.Quiet && isatty(fileno(Err)), args.Quiet);
  TQVCliSession session(args, Out, console);
  QVCliInstallHostContext(session.Progress.get());
  try {
    int rc = handlers().at(args.Command)(session);
    console.clearProgress();
    return rc;
  } catch (const std::exception& e) {
    console.error("morvane-cli " + args.Command + ": " + e.what());
    return kQVExitSetup;
  }
}
