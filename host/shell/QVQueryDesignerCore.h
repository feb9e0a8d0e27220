// What the query designer does without windows: one source file's tree in memory with each node's
// name, lines and columns; a query evaluated on it the way a run evaluates it (the fill-in-blanks
// stylesheet, without XSLT where that gives the same rows), with the nodes it selects; the query
// that selects exactly one node; the worker thread that parses and evaluates while the user types,
// newest request first; the query run over every file of a project.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QVFastQuery.h"
#include "QVHits.h"
#include "QVInterfacePtr.h"
#include "QVMorvaneIntf.h"
#include "QVProcessingOptions.h"
#include "QVQueryTransformer.h"

class TAWorkspace_AProjects_AProject;

/// One rule or token element of a tree, in document order.
struct TQVDesignerNode {
  bool Token = false;
  bool Layout =
      false;  ///< a token of text between tokens (white space, comments): no line of its own
  int32_t Id = 0;
  std::string Name;  ///< the rule's or token's name in the package's schema; empty when unknown
  std::string Text;  ///< a token's text (UTF-8)
  int Parent = -1;
  int Depth = 0;
  std::vector<int> Children;
  /// Where the node's text starts and ends (1-based lines, 1-based characters of the line; End
  /// is the character just after). Zero for a rule without tokens.
  int32_t Line = 0, Column = 0, EndLine = 0, EndColumn = 0;
};

/// A source file's tree as the designer shows it.
class TQVDesignerTree {
 public:
  TQVDesignerTree();
  ~TQVDesignerTree();
  TQVDesignerTree(const TQVDesignerTree&) = delete;
  TQVDesignerTree& operator=(const TQVDesignerTree&) = delete;

  /// Parses FileName through IPackage with the processing options of a run (encoding, defines,
  /// search paths, ...). False, with the package's first error in Error ("line L: reason" when
  /// it gives a line), when no tree came (also when IContext's progress said stop); the tree is
  /// empty then.
  bool Parse(IQVMorvaneLanguagePackage* IPackage, const std::string& FileName, std::string& Error,
             const TQVProcessingOptions& Options = {},
             IQVMorvaneExecutionContext* IContext = nullptr);

  const std::vector<TQVDesignerNode>& Nodes() const { return fNodes; }
  /// The tree file's text, as the package wrote it.
  const std::string& Text() const { return fText; }
  TQVFastTree& Fast() { return *fFast; }
  /// The deepest node whose text holds the character at Line/Column (1-based); -1 for none.
  int DeepestAt(int32_t Line, int32_t Column) const;
  /// A query that selects exactly node Index: a path from the root, each step by name as a
  /// "<%name%>" blank (by number when the schema has no name) and its position among the
  /// siblings of that name.
  std::string XPathOf(int Index) const;
  /// The node of an element of Fast()'s document; -1 when it is none of the nodes.
  int IndexOf(const void* Element) const;
  /// The rule and token names of the package, sorted, once each (for completion).
  const std::vector<std::string>& Names() const { return fNames; }

 private:
  std::unique_ptr<TQVFastTree> fFast;
  std::string fText;
  std::vector<TQVDesignerNode> fNodes;
  std::unordered_map<const void*, int> fIndex;  ///< the node of each element
  std::vector<std::string> fNames;
};

/// The rule and token names of IPackage's schemas, sorted, once each (for completion).
std::vector<std::string> QVDesignerNames(IQVMorvaneLanguagePackage* IPackage);

/// One evaluation of the designer's query.
struct TQVDesignerResult {
  bool Ok = false;
  std::string Error;       ///< what went wrong when not Ok
  int ErrorOffset = -1;    ///< 0-based offset of the error in the Where as typed, when known
  std::vector<int> Nodes;  ///< the nodes the Where selects, in document order
  TQVHitTable Hits;        ///< the rows a run gives for this file
  bool Fast = false;       ///< the rows came without XSLT
};

using TQVDesignerColumns = std::vector<std::pair<std::string, std::string>>;  ///< name, What

/// Evaluates Where (XPath as typed, with blanks) and the columns on Tree with the stylesheet a
/// run builds for them. Stopped, when given, is asked between the steps: once it says stop, the
/// evaluation ends early (not Ok, and its result means nothing).
TQVDesignerResult QVEvaluateDesignerQuery(IQVMorvaneLanguagePackage* IPackage,
                                          TQVDesignerTree& Tree, const std::string& Where,
                                          const TQVDesignerColumns& Columns,
                                          const std::function<bool()>& Stopped = {});

/// What the designer asks its worker for.
struct TQVDesignerRequest {
  /// The edited source's bytes, to be parsed before the query is evaluated; none: the last tree.
  std::optional<std::string> Source;
  std::string Where;  ///< as typed; empty: nothing to evaluate
  TQVDesignerColumns Columns;
};

/// What the worker has when it finishes the newest request: the whole state, so that an outcome
/// that is dropped loses nothing the next one does not bring.
struct TQVDesignerOutcome {
  uint64_t Generation = 0;                ///< of the request it answers
  std::shared_ptr<TQVDesignerTree> Tree;  ///< the tree of the last source that parsed
  uint64_t SourceVersion = 0;             ///< counts the parses done (failed ones too)
  std::string SourceError;  ///< why the last source parse failed; empty when it did not
  TQVIntf<IQVSyntaxHighlight> Highlighter;  ///< made for the last source parsed, when one came
  bool Evaluated = false;                   ///< the request had a Where
  TQVDesignerResult Result;                 ///< of the Where on Tree
};

/// The designer's worker: one thread that parses the edited source and evaluates the query, so
/// that typing never waits for either. A request posted while another waits replaces it; one
/// posted while another runs stops that one at its next cancellation point (the package's
/// progress check during a parse, between the steps of an evaluation) and its outcome is never
/// delivered. A replaced or stopped parse is done with the newest request all the same. Only the
/// outcome of the newest request reaches OnDone, which is called on the worker thread.
class TQVDesignerWorker {
 public:
  using TDone = std::function<void(std::shared_ptr<const TQVDesignerOutcome>)>;
  /// ParsedFile: where the edited source is written for the package to read. Tree: the tree
  /// shown before any request (may be null).
  TQVDesignerWorker(TQVIntf<IQVMorvaneLanguagePackage> IPackage, std::string ParsedFile,
                    TQVProcessingOptions Options, std::shared_ptr<TQVDesignerTree> Tree,
                    TDone OnDone);
  /// Stops the running request and waits for the thread: OnDone is never called after this.
  ~TQVDesignerWorker();
  TQVDesignerWorker(const TQVDesignerWorker&) = delete;
  TQVDesignerWorker& operator=(const TQVDesignerWorker&) = delete;

  /// Answers the request's generation (rising from 1).
  uint64_t Post(TQVDesignerRequest Request);
  /// Waits until the newest request has been answered.
  void Wait();
  bool Busy() const;
  /// Called on the worker thread before each evaluation with the Where and a test of whether the
  /// request is stopped (tests make an evaluation slow with it). Set while no request is under
  /// way.
  std::function<void(const std::string& Where, const std::function<bool()>& Stopped)>
      BeforeEvaluate;

 private:
  void run();
  bool stopped(uint64_t Generation) const;

  TQVIntf<IQVMorvaneLanguagePackage> fIPackage;
  const std::string fParsedFile;
  const TQVProcessingOptions fOptions;
  TDone fOnDone;
  mutable std::mutex fLock;
  std::condition_variable fWake;
  std::condition_variable fIdle;
  std::optional<TQVDesignerRequest> fPending;  ///< the newest request not yet taken
  std::optional<std::string> fSource;          ///< a source not yet parsed
  std::atomic<uint64_t> fGeneration{0};        ///< of the newest request
  uint64_t fAnswered = 0;                      ///< the newest generation answered or passed over
  bool fQuit = false;
  // The worker thread's own state (the outcome in the making).
  TQVDesignerOutcome fState;
  std::thread fThread;
};

/// The hits of one file in a run over a project: -1 when the file failed.
struct TQVDesignerFileHits {
  std::string File;
  int Hits = -1;
};

/// The designer's query run over every file of a project as a run does it (tree files reused
/// when up to date and written when compiled, the files on the worker pool), on a thread of its
/// own. The project is copied when the run starts: the run changes nothing of it.
class TQVDesignerProjectRun {
 public:
  /// Starts the run; OnDone is called on the run's thread when it ends (finished, failed or
  /// cancelled). Jobs: the threads of the run (0: all cores).
  TQVDesignerProjectRun(TQVIntf<IQVMorvaneLanguagePackage> IPackage,
                        TAWorkspace_AProjects_AProject& AProject, const std::string& Where,
                        const TQVDesignerColumns& Columns, std::function<void()> OnDone,
                        unsigned Jobs = 0);
  /// Cancels the run and waits for its thread.
  ~TQVDesignerProjectRun();
  TQVDesignerProjectRun(const TQVDesignerProjectRun&) = delete;
  TQVDesignerProjectRun& operator=(const TQVDesignerProjectRun&) = delete;

  void Cancel() { fCancelled = true; }
  bool Done() const { return fDone; }
  void Wait();
  /// 0-100 while running.
  int Progress() const { return fProgress; }
  size_t FileCount() const { return fFiles; }
  // What the run found; read these once Done.
  bool Cancelled() const { return fCancelled; }
  const std::vector<TQVDesignerFileHits>& Counts() const { return fCounts; }
  const TQVRunStatistics& Statistics() const { return fStatistics; }
  /// What stopped the run (empty when it finished).
  const std::string& Error() const { return fError; }

 private:
  class TContext;
  std::atomic<bool> fCancelled{false};
  std::atomic<bool> fDone{false};
  std::atomic<int> fProgress{0};
  size_t fFiles = 0;
  std::vector<TQVDesignerFileHits> fCounts;
  TQVRunStatistics fStatistics;
  std::string fError;
  std::thread fThread;
};

/// XPath as typed from a stored Where or What (attribute text: "&lt;", "&amp;", "&quot;", ...).
std::string QVAttributeTextToXPath(const std::string& Text);
