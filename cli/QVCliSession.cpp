#include "QVCliSession.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "QVCliCommands.h"
#include "QVErrors.h"
#include "QVHits.h"
#include "QVPackageResolution.h"
#include "QVSourceText.h"
#include "QVUtility.h"
#include "QVWorkerPool.h"
#include "QVWorkspaceBuild.h"

namespace fs = std::filesystem;

int TQVCliSession::ExitStatus() const { return ErrorsLogged ? kQVExitErrors : kQVExitOk; }

void QVCliWriteStdout(std::FILE* Out, const std::string& Text) {
  errno = 0;
  // A terminal sees the control characters of what is written (trees, hits, names of queries
  // and packages) as escapes; tabs and line breaks stay.
  const std::string shown = isatty(fileno(Out)) ? QVEscapeControls(Text, true) : Text;
  std::fwrite(shown.data(), 1, shown.size(), Out);
  if (std::fflush(Out) != 0 || std::ferror(Out)) {
    const int error = errno;
    std::clearerr(Out);
    throw EQVError(TQVErrorKind::Setup, std::string("Unable to write to standard output (") +
                                            (error ? std::strerror(error) : "write error") + ").");
  }
}

void QVCliLoadOptions(TQVCliSession& S, bool CreateIfMissing, bool ApplyTemp) {
  // The CLI keeps its options beside the program (or where --options says), writable or not.
  const std::string file =
      S.Args.OptionsFile.empty() ? QVGetProgramFolder() + "morvane.bin" : S.Args.OptionsFile;
  struct stat st {};
  if (!CreateIfMissing && stat(file.c_str(), &st) != 0)
    throw EQVError(TQVErrorKind::Setup,
                   "Unable to read options (" + file +
                       "): the file does not exist; 'morvane-cli setup' creates it.");
  S.OptionsSession = std::make_unique<TQVOptionsSession>(file, CreateIfMissing);
  if (ApplyTemp && !S.Args.TempDir.empty()) {
    std::error_code ec;
    fs::create_directories(S.Args.TempDir, ec);
    if (!QVDirectoryExists(S.Args.TempDir))
      throw EQVError(TQVErrorKind::Setup,
                     "Unable to use the temp folder (" + S.Args.TempDir + ").");
    fs::path a = fs::absolute(S.Args.TempDir, ec);
    S.Options().GetAGeneral()->SetTempFolder(
        (ec ? fs::path(S.Args.TempDir) : a).lexically_normal().string());
  }
}

std::string QVCliEncoding(TQVCliSession& S) {
  std::string name = S.Args.value("--encoding");
  QVCheckEncoding(name);
  return name;
}

TQVProcessingOptions QVCliProcessingOptions(TQVCliSession& S) {
  TQVProcessingOptions o;
  for (const auto& d : S.Args.values("--define")) o.Defines += (o.Defines.empty() ? "" : ";") + d;
  for (const auto& p : S.Args.values("--search-path")) {
    if (!QVDirectoryExists(p))
      S.Console.error("morvane-cli " + S.Args.Command +
                      ": warning: the search folder does not exist (" + p + ").");
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    o.SearchPaths +=
        (o.SearchPaths.empty() ? "" : ";") + (ec ? fs::path(p) : a).lexically_normal().string();
  }
  o.IgnoreWhitespace = S.Args.has("--ignore-whitespace");
  o.IgnoreMissingIncludes = S.Args.has("--ignore-missing-includes");
  o.Encoding = QVCliEncoding(S);
  return o;
}

namespace {

/// Whether In names the file Out names, Out's status (when it has one) taken once for all of
/// a run's inputs.
bool sameFile(const std::string& Out, const struct stat* OutStat, const std::string& In) {
  struct stat in {};
  if (OutStat && ::stat(In.c_str(), &in) == 0)
    return OutStat->st_dev == in.st_dev && OutStat->st_ino == in.st_ino;
  std::error_code ea, eb;
  return fs::weakly_canonical(Out, ea) == fs::weakly_canonical(In, eb) && !ea && !eb;
}

}  // namespace

void QVCliRefuseOutputOverInputs(TQVCliSession& S, const std::vector<std::string>& Inputs) {
  const std::string out = S.Args.value("--output");
  if (out.empty()) return;
  // The inputs and then the options file (not copied: a run's list is long).
  const std::string options = S.OptionsSession ? S.OptionsSession->FileName() : std::string();
  const size_t count = Inputs.size() + (S.OptionsSession ? 1 : 0);
  auto read = [&](size_t I) -> const std::string& {
    return I < Inputs.size() ? Inputs[I] : options;
  };
  struct stat outStat {};
  const bool outExists = ::stat(out.c_str(), &outStat) == 0;
  // An output that is not there yet is no file an input names; it could only be one of the
  // inputs that are not there either, and those keep their last name when their paths are
  // resolved, so only inputs of its name are compared (saving thousands of path resolutions
  // for a long list).
  std::string outName;
  if (!outExists) {
    std::error_code ec;
    outName = fs::weakly_canonical(out, ec).filename().string();
    if (ec) return;  // no resolved path to compare with
  }
  // The inputs to look at: all of them when the output exists, else those of its name. The
  // name of an input in normal absolute form (as the files of a run are) is its last part, so
  // a long list of those costs no path operation.
  std::vector<size_t> look;
  look.reserve(outExists ? count : 0);
  for (size_t i = 0; i < count; ++i) {
    const std::string& in = read(i);
    if (!outExists && QVIsNormalAbsolutePath(in) &&
        std::string_view(in).substr(in.rfind('/') + 1) != outName)
      continue;
    look.push_back(i);
  }
  // Looked at on the run's threads for a long list; the first input in their order is named.
  std::vector<char> same(look.size());
  QVParallelFor(look.size(), S.Args.Jobs, [&](size_t Begin, size_t End) {
    for (size_t k = Begin; k < End; ++k) {
      const std::string& in = read(look[k]);
      if (!outExists) {
        const std::string name = fs::path(in).lexically_normal().filename().string();
        if (!name.empty() && name != "." && name != ".." && name != outName) continue;
      }
      same[k] = static_cast<char>(sameFile(out, outExists ? &outStat : nullptr, in));
    }
  });
  for (size_t k = 0; k < look.size(); ++k)
    if (size_t i = look[k]; same[k])
      throw EQVError(TQVErrorKind::Usage, "--output names a file the command reads (" + read(i) +
                                              "); the hits would replace it.");
}

std::vector<std::string> QVCliProjectFiles(TAWorkspace_AProjects_AProject& Project) {
  std::vector<std::string> names;
  auto* files = Project.GetAFiles();
  for (files->First(); !files->Eol(); files->Next())
    names.push_back(files->GetAFile()->GetQualifiedName());
  return names;
}

void QVCliWriteOutput(TQVCliSession& S, const std::string& Text) {
  const std::string out = S.Args.value("--output");
  // A hits page that could not be formatted has been reported already; write no empty page.
  if (Text.empty() && S.Args.value("--format") == "html") return;
  if (out.empty()) {
    QVCliWriteStdout(S.Out, Text);
    return;
  }
  try {
    // A device or a FIFO (/dev/stdout, a pipe of the shell) is written into, as a shell's
    // redirection does: replacing it with a regular file would remove the device node.
    struct stat st {};
    if (::stat(out.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
      std::FILE* f = std::fopen(out.c_str(), "w");
      if (!f) throw EQVError(std::strerror(errno));
      try {
        QVCliWriteStdout(f, Text);
      } catch (...) {
        std::fclose(f);
        throw;
      }
      if (std::fclose(f) != 0) throw EQVError(std::strerror(errno));
      return;
    }
    QVSaveFileAtomically(out, Text);
  } catch (const std::exception& e) {
    throw EQVError(TQVErrorKind::Setup,
                   std::string("Unable to write the output (") + out + "): " + e.what());
  }
}

namespace {

size_t terminalColumns(std::FILE* f) {
  if (!isatty(fileno(f))) return 0;
  winsize ws{};
  if (ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

std::string lowerCategory(const std::string& c) {
  if (c == "Error") return "error";
  if (c == "Warning") return "warning";
  if (c == "Hint") return "hint";
  return "note";
}

/// Writes the project's error-list entries from First on, one line each; answers how many
/// were written and adds the errors among them to the session's count.
int32_t reportErrors(TQVCliSession& S, TAWorkspace_AProjects_AProject* Project, int32_t First) {
  auto* errors = Project->GetAErrors();
  const int32_t count = errors->Count();
  for (int32_t i = First; i < count; ++i) {
    errors->MoveTo(i);
    auto* e = errors->CurrentElement();
    if (e->GetCategory() == "Error") ++S.ErrorsLogged;
    S.Console.event(QVCliRecordLine(e->GetUrl(), e->GetLineNo(), e->GetLinePos(),
                                    lowerCategory(e->GetCategory()), e->GetReason()));
  }
  errors->Last();
  return count - First;
}

}  // namespace

std::string QVCliFormatHits(TQVCliSession& S, const std::vector<TQVProjectRunResult>& Runs) {
  const std::string format = S.Args.value("--format", "text");
  if (format == "html") {
    if (Runs.size() != 1)
      throw EQVError(TQVErrorKind::Usage,
                     "the html format writes one project's hits page; choose one with --project.");
    return Runs[0].Html;
  }
  // One project's hits as they are (they may be millions of rows), several joined.
  TQVHitTable joined;
  if (Runs.size() != 1)
    for (const auto& r : Runs) QVAppendHits(joined, r.Hits);
  const TQVHitTable& all = Runs.size() == 1 ? Runs[0].Hits : joined;
  if (format == "csv") return QVFormatHitsCsv(all, S.Args.has("--bom"), S.Args.Jobs);
  if (format == "json") return QVFormatHitsJson(all, S.Args.Jobs);
  // Text: one table per project, titled when there are several. On a terminal the table fits its
  // width; elsewhere (a pipe, a file, --output) long cells are shortened to 80 characters.
  // Control characters of sources and file names are shown as escapes on a terminal.
  const bool terminal = !S.Args.has("--output") && isatty(fileno(S.Out));
  size_t width = terminal ? terminalColumns(S.Out) : 0;
  std::string text;
  for (const auto& r : Runs) {
    if (Runs.size() > 1)
      text += (text.empty() ? "" : "\n") +
              (terminal ? QVEscapeControls(r.ProjectName) : r.ProjectName) + ":\n";
    text += QVFormatHitsText(r.Hits, width, width ? 0 : 80, terminal);
  }
  return text;
}

std::string QVCliRecordLine(const std::string& Url, int32_t Line, int32_t Col,
                            const std::string& Category, const std::string& Reason) {
  std::string where = Url;
  if (Line > 0) {
    where += ":" + std::to_string(Line);
    if (Col > 0) where += ":" + std::to_string(Col);
  }
  return where + ": " + Category + ": " + Reason;
}

TQVProjectRunResult QVCliRunProject(TQVCliSession& S, TAWorkspace_AProjects_AProject* Project,
                                    TAOptions_APackages_APackage* Package,
                                    TAOptions_AQueries_AQuery* Query) {
  TQVIntf<IQVMorvaneLanguagePackage> pkg = QVCreatePackage(*Package);
  S.Progress->setTotal(Project->GetAFiles()->Count());
  TQVProjectRunResult r;
  // Entries of the error list are written as they arrive, before the event that follows them.
  int32_t printed = 0;
  try {
    r = QVRunProjectHits(
        S.Progress.get(), pkg.get(), Project, Query,
        [&](const std::string& Event) {
          printed += reportErrors(S, Project, printed);
          ++S.ErrorsLogged;
          S.Console.event(Event);
        },
        S.Args.Jobs,
        // The hits page only for the html format and a workspace that is saved with it.
        S.Args.value("--format", "text") == "html" || S.Args.has("--save"));
  } catch (const std::exception& e) {
    S.Console.clearProgress();
    // A query whose blanks do not fit the grammar is bad usage; anything else that ends the run
    // (a source that vanished, a tree file that cannot be written) is an error of this project,
    // which then shows no hits.
    auto* error = dynamic_cast<const EQVError*>(&e);
    if (error && error->Kind() == TQVErrorKind::QuerySyntax) throw;
    printed += reportErrors(S, Project, printed);
    ++S.ErrorsLogged;
    S.Console.error("morvane-cli " + S.Args.Command + ": project " + Project->GetName() + ": " +
                    e.what());
    r = TQVProjectRunResult{};
    auto* columns = Query->GetAColumns();
    for (columns->First(); !columns->Eol(); columns->Next())
      r.Hits.Columns.push_back(columns->CurrentElement()->GetName());
  }
  S.Console.clearProgress();
  reportErrors(S, Project, printed);
  r.ProjectName = Project->GetName();
  return r;
}

std::pair<size_t, size_t> QVCliShard(const TQVCliArgs& Args) {
  const std::string v = Args.value("--shard");
  const size_t slash = v.find('/');
  auto number = [](const std::string& t) -> size_t {
    if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos)
      return 0;
    return std::stoul(t);
  };
  const size_t k = slash == std::string::npos ? 0 : number(v.substr(0, slash));
  const size_t n = slash == std::string::npos ? 0 : number(v.substr(slash + 1));
  if (k == 0 || n == 0 || k > n)
    throw EQVError(TQVErrorKind::Usage,
                   "--shard is K/N with 1 <= K <= N (such as 2/4), not '" + v + "'.");
  return {k, n};
}
