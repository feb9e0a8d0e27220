// morvane-cli tree FILE [--package P] [--define SYM]... [--search-path DIR]... [--text-form]
//   [--names] [--lines]
#include <filesystem>

#include "QVCliCommands.h"
#include "QVCliSession.h"
#include "QVPackageResolution.h"
#include "QVTreeNames.h"

int QVCliCmdTree(TQVCliSession& S) {
  QVCliLoadOptions(S, false);
  std::error_code ec;
  // The path is made absolute and cleaned by text alone, so src/../a.dfm typed in /w becomes
  // /w/a.dfm; links are not followed. If the current folder can't be had, the path as typed is
  // cleaned instead.
  std::filesystem::path a = std::filesystem::absolute(S.Args.Positional[0], ec);
  const std::string file =
      (ec ? std::filesystem::path(S.Args.Positional[0]) : a).lexically_normal().string();
  TAOptions_APackages_APackage* p =
      S.Args.has("--package") ? QVResolvePackage(S.Options(), S.Args.value("--package"))
                              : QVPackageForFile(S.Options(), file, [&](const std::string& Reason) {
                                  S.Console.event(Reason);
                                });
  TQVIntf<IQVMorvaneLanguagePackage> pkg = QVCreatePackage(*p);
  TQVIntf<TQVMorvaneProcessingOptions> options(
      new TQVMorvaneProcessingOptions(QVCliProcessingOptions(S)));
  const bool names = S.Args.has("--names"), lines = S.Args.has("--lines");
  std::vector<TQVTokenPosition> positions;
  // Positions are gathered while the package reads the file, so the callback has to be set before
  // the tree is produced. They are matched to the tree afterwards by QVAnnotateTree.
  if (lines)
    options->OnTokenPosition = [&](int32_t Line, int32_t Column) {
      positions.push_back({Line, Column});
    };
  const TQVRecordSink onRecord = [&](TQVMorvaneProcessingInfoCategory Category,
                                     const std::string& Url, int32_t Line, int32_t Col,
                                     const std::string& Reason) {
    const char* c = Category == icError     ? "error"
                    : Category == icWarning ? "warning"
                    : Category == icHint    ? "hint"
                                            : "note";
    if (Category == icError) ++S.ErrorsLogged;
    S.Console.error(QVCliRecordLine(Url, Line, Col, c, Reason));
  };
  std::string tree;
  const bool ok =
      S.Args.has("--text-form")
          ? QVReadSourceText(pkg.get(), S.Progress.get(), file, tree, onRecord, options.get())
          : QVProduceTree(pkg.get(), S.Progress.get(), file, tree, onRecord, options.get());
  if (!ok) {
    // A failure with no error record still gets one line, so a failing exit status never comes
    // without a reason. When the package has reported an error itself, nothing is added.
    if (!S.ErrorsLogged) {
      ++S.ErrorsLogged;
      S.Console.error(QVCliRecordLine(file, 0, 0, "error", "Unknown syntax error."));
    }
    return kQVExitErrors;
  }
  // The text form is source text without elements to annotate, so --names and --lines have no
  // effect on it.
  if ((names || lines) && !S.Args.has("--text-form")) {
    // What is shown gets the names and columns; the tree file keeps the package's bytes.
    auto rules = TQVIntf<IQVMorvaneSchema>::adopt(names ? pkg->IYaccSchema() : nullptr);
    auto tokens = TQVIntf<IQVMorvaneSchema>::adopt(names ? pkg->ILexSchema() : nullptr);
    // Whatever was not asked for is passed as null: with --lines alone both schemas are null and
    // only the positions are handed over.
    tree = QVAnnotateTree(tree, rules.get(), tokens.get(), lines ? &positions : nullptr);
  }
  QVCliWriteStdout(S.Out, tree);
  return S.ExitStatus();
}
