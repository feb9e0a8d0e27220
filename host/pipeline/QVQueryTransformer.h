// Running a project: bring each source file's tree file (".cmv") up to date through the package,
// apply the query's stylesheet to every tree, gather the rows into one results document, format
// it into HTML with "fill-in-blanks.mpt", and store the HTML and the package's messages with the
// project.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "QVFastQuery.h"
#include "QVInterfacePtr.h"
#include "QVMorvaneIntf.h"
#include "QVObjectSchema.h"
#include "QVProcessingOptions.h"
#include "QVQuery.h"
#include "QVTreeCache.h"
#include "QVXmlConsumer.h"
#include "QVXmlDom.h"

/// Where a run's log events go (the shell routes them to the main window's event log as
/// "Application" events of category error). Events never go into the project's error list.
class IQVRunLog {
 public:
  virtual ~IQVRunLog() = default;
  virtual void LogEvent(const std::string& Text) = 0;
};

/// What a run did, stage by stage (for the headless runner and the benchmark).
struct TQVRunStatistics {
  int32_t FilesCompiled = 0;  ///< tree files written by the package
  int32_t FilesReused = 0;    ///< up-to-date tree files used as they were
  /// sources the package refused before, unchanged since: their failure told again from its
  /// record, without a compile
  int32_t FailuresToldAgain = 0;
  int32_t FilesQueried = 0;      ///< trees the stylesheet was applied to successfully
  int32_t FilesQueriedFast = 0;  ///< of those, queried without XSLT (the same output)
  int32_t FilesScreenedOut = 0;  ///< of those, with text that holds nothing a hit needs: not parsed
  int64_t SourceBytes = 0;       ///< bytes of the compiled source files
  int64_t TreeBytes = 0;         ///< bytes of the trees queried
  int64_t ResultsBytes = 0;      ///< bytes of the results document
  int64_t HtmlBytes = 0;         ///< bytes of the formatted hits
  double CompileSeconds = 0;     ///< time spent compiling (timestamp checks included; all threads)
  double QuerySeconds = 0;       ///< time spent applying the stylesheet (all threads)
  double FormatSeconds = 0;      ///< time spent formatting the results
};

/// The run of one project; created for one run and dropped after it.
class TQVQueryTransformer {
 public:
  /// Log receives the run's events (may be null: events are dropped). IIdentity is the product
  /// identity for the results document (the hub's when null).
  explicit TQVQueryTransformer(IQVRunLog* Log, IQVMorvaneIdentity* IIdentity = nullptr);

  /// The run itself. Raises what leaves the run (blank errors, file-system errors); the busy
  /// period is closed in every case.
  void RunQuery(IQVMorvaneExecutionContext* IContext, IQVMorvaneLanguagePackage* IPackage,
                TAWorkspace_AProjects_AProject& AProject, TAOptions_AQueries_AQuery& AQuery);

  /// Several queries over the project's files in one pass: each file's tree is brought up to
  /// date and loaded once, and every query is applied to it. Each query's results document is
  /// the one RunQuery of that query alone leaves; no hits page is formatted. A query whose
  /// stylesheet cannot be made (a blank error) does not run and its error is kept; the others
  /// run. The files' records and events go to the project and the log once, as for one query.
  void RunQueries(IQVMorvaneExecutionContext* IContext, IQVMorvaneLanguagePackage* IPackage,
                  TAWorkspace_AProjects_AProject& AProject,
                  const std::vector<TAOptions_AQueries_AQuery*>& AQueries);
  /// After RunQueries, per query in its order: its results document, and why it did not run
  /// (empty when it ran).
  const std::vector<std::string>& QueriesResultsXml() const { return fQueriesResultsXml; }
  const std::vector<std::string>& QueriesErrors() const { return fQueriesErrors; }

  /// One source file into its tree file; false when the package failed or the tree file could
  /// not be finished (no tree file is left then).
  bool CompileFile(IQVMorvaneLanguagePackage* IPackage, const std::string& FileName);
  /// One transformation: the XML from InData if non-empty, else the tree file InUrl (without
  /// its layout whitespace); the stylesheet from XslData if non-empty, else from the file InXsl;
  /// the output appended to IConsumer. False (after logging why) when a document does not load
  /// or the transformation fails.
  bool TransformXmlWithXsl(const std::string& InUrl, const std::string& InData,
                           const std::string& InXsl, const std::string& XslData,
                           IQVMorvaneConsumer* IConsumer);
  /// Appends a chain of processing records to the project's error list, up to its limit.
  void AddInfoToLog(IQVMorvaneProcessingInfo* IInfo);
  /// Logs a parse error as an event; nothing for an empty error.
  void LogParseError(const TQVXmlParseError& Error);

  /// The tree file of a source file: in the temp folder (the user's private tree folder when the
  /// options name none that exists), the source's name with a hash of its path, ".cmv".
  std::string SourceFileNameToOutPutFileName(const std::string& FileName);

  /// The stylesheet that formats the results (default: "fill-in-blanks.mpt" in the program's
  /// folder).
  void SetFormatTemplate(std::string FileName) { fFormatTemplate = std::move(FileName); }
  /// Threads a run compiles and queries its files on (0: all cores; default 1). The outcome is
  /// the same for every number: files are taken over in their order.
  void SetJobs(unsigned Jobs) { fJobs = Jobs; }
  /// Whether fill-in-blanks queries are evaluated without XSLT where that gives the same bytes
  /// (default); false sends every file through the XSLT processor.
  void SetFastQuery(bool Use) { fUseFastQuery = Use; }
  /// Whether the run formats its results into the project's hits page (default); a caller that
  /// reads only the results document leaves the page empty and saves the formatting.
  void SetFormatHits(bool Format) { fFormatHits = Format; }
  /// The file system of the tree files and of the up-to-date checks (tests pass failing ones).
  void SetDisk(TQVDiskInterface& Disk) { fDisk = &Disk; }
  /// Called on the calling thread for each file of a run as its outcome is taken over, in file
  /// order: the file, what its own work did and the rows it gave for each query of the run.
  using TFileDone =
      std::function<void(const std::string& File, const TQVRunStatistics& FileStatistics,
                         const std::vector<std::string>& Rows)>;
  void SetOnFileDone(TFileDone OnFileDone) { fOnFileDone = std::move(OnFileDone); }
  /// The results document of the last run (also when formatting failed).
  const std::string& ResultsXml() const { return fResultsXml; }
  const TQVRunStatistics& Statistics() const { return fStatistics; }
  bool ErrorLimitHit() const { return fErrorLimitHit; }

 private:
  /// Brings the tree of a source up to date: reused when it is current (Reused), else compiled.
  /// Tree receives the stamp of the tree file to query.
  bool compileSourceIntoCmv(const std::string& QualifiedName, TQVFileStamp& Tree, bool& Reused);
  /// Compiles a source into its tree file and records what the tree was built from.
  bool buildTree(const std::string& QualifiedName, TQVFileStamp& Tree);
  /// One query of a run: its stylesheet, its form without XSLT, its results document.
  struct TRunQuery {
    size_t Index = 0;  ///< the query's place among the run's queries
    TQVFillInBlanksQuery Query;
    std::string Xsl;
    std::unique_ptr<TQVFastQuery> Fast;
    TQVXmlTransientTree* Results = nullptr;
    TQVIntf<IQVMorvaneConsumer> KeepResults;
  };
  /// The run of the queries over the project's files (Single: one query, whose blank errors
  /// leave the run and whose hits page is formatted).
  void runQueries(IQVMorvaneExecutionContext* IContext, IQVMorvaneLanguagePackage* IPackage,
                  TAWorkspace_AProjects_AProject& AProject,
                  const std::vector<TAOptions_AQueries_AQuery*>& AQueries, bool Single);
  /// Queries the tree file with the stamp Tree with every query of the run, each query's rows
  /// appended to its entry of Rows; a reused tree that cannot be read or loaded is compiled
  /// again once.
  void transformCmvIntoXml(const std::string& QualifiedName, std::vector<std::string>& Rows,
                           TQVFileStamp Tree, bool Reused);
  bool transformDocument(TQVXmlDocument& Xml, const std::string& InUrl, const std::string& InXsl,
                         const std::string& XslData, IQVMorvaneConsumer* IConsumer);
  std::string transformXmlToHtml(const std::string& LastFile);
  void logEvent(const std::string& Text);
  /// CompileFile; Refused says whether the package refused the file (it did not fail for
  /// another reason, such as a tree that could not be written).
  bool compileFile(IQVMorvaneLanguagePackage* IPackage, const std::string& FileName, bool& Refused);
  /// Tells again, in order, what the compile of a refused file told (its record's Failure).
  void tellAgain(const std::vector<TQVRecordedAction>& Told);
  /// Whether the run is being stopped: the current file's progress says not to go on.
  bool stopping();
  /// The folder of the tree files, ending in '/': the options' temp folder, else the user's
  /// private tree folder.
  std::string treeFolder();
  /// Lists the tree folder for a run of Count files (listTreeFolder in the run).
  void listTreeFolder(size_t Count);
  /// Where the current file's statistics go, and the context its package call gets (the
  /// file's own on a worker thread).
  TQVRunStatistics& statistics();
  IQVMorvaneExecutionContext* context();
  TQVMorvaneProcessingOptions* options();

  TQVIntf<IQVMorvaneLanguagePackage> fIPackage;
  TQVIntf<TQVMorvaneProcessingOptions> fIOptions;  // the project's, for every package call
  TAWorkspace_AProjects_AProject* fAProject = nullptr;
  bool fErrorLimitHit = false;

  IQVRunLog* fLog;
  IQVMorvaneIdentity* fIIdentity;
  IQVMorvaneExecutionContext* fIContext = nullptr;
  std::string fFormatTemplate;
  std::string fPackageFingerprint;  // of this run's package
  std::string fOptionsFingerprint;  // of this run's processing options
  TQVDiskInterface* fDisk;
  std::string fResultsXml;
  TQVRunStatistics fStatistics;
  unsigned fJobs = 1;
  bool fUseFastQuery = true;
  bool fFormatHits = true;
  TFileDone fOnFileDone;
  std::vector<std::unique_ptr<TRunQuery>> fQueries;  ///< the queries of the current run
  bool fAnyFast = false;  ///< whether a query of the run is evaluated without XSLT
  std::vector<std::string> fQueriesResultsXml;
  std::vector<std::string> fQueriesErrors;
  std::string fTreeFolder;  ///< the tree files' folder during a run, ending in '/'
  /// The names in the tree folder when the run started, if it was listed (fTreeFolderListed).
  std::unordered_set<std::string> fTreeFolderNames;
  bool fTreeFolderListed = false;
};

/// The run command for a project: finds the project's package and query in the options (through
/// the workspace's link to them), loads the package, clears the project's error list and runs.
/// Raises "Unable to create instance of a package." or "Unable to find query definition." when
/// they are not installed, and the loader's messages. Statistics and ResultsXml, when given,
/// receive what the run produced. Jobs: the threads of the run (0: all cores).
void QVExeRun(TAWorkspace_AProjects_AProject& AProject, IQVMorvaneExecutionContext* IContext,
              IQVRunLog* Log, TQVRunStatistics* Statistics = nullptr,
              std::string* ResultsXml = nullptr, IQVMorvaneIdentity* IIdentity = nullptr,
              unsigned Jobs = 1);
