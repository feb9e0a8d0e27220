#include "QVQueryTransformer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QVBusy.h"
#include "QVClock.h"
#include "QVErrors.h"
#include "QVFastQuery.h"
#include "QVHostContext.h"
#include "QVPackageF.h"
#include "QVProcessingInfoF.h"
#include "QVQuery.h"
#include "QVStoppableContext.h"
#include "QVTreeCache.h"
#include "QVUtility.h"
#include "QVWorkerPool.h"
#include "QVXmlConsumer.h"

namespace {

const char* const cTreeDeclaration = "<?xml version=\"1.0\"?>";
const char* const cFormatTemplateName = "fill-in-blanks.mpt";

/// What one file of a run did while its work ran on a worker thread: its events and records in
/// the order they came, its share of the statistics and its rows, for the calling thread to
/// take over in file order.
struct TFileOutcome {
  struct TAction {
    std::string Event;                         // an event, when Record is null
    TQVIntf<IQVMorvaneProcessingInfo> Record;  // records for the project's error list
  };
  std::vector<TAction> Actions;
  TQVRunStatistics Statistics;
  std::vector<std::string> Rows;  // per query of the run
  IQVMorvaneExecutionContext* Context = nullptr;
  /// The context of a file on a worker thread, its own: packages take its progress object
  /// every hundred tokens, and the count of references of one context shared by every thread
  /// would bounce between their caches.
  TQVIntf<IQVMorvaneExecutionContext> OwnContext;
  /// The file's own copy of the project's processing options (what a package reports through
  /// them belongs to this file).
  TQVIntf<TQVMorvaneProcessingOptions> Options;
  /// The text of the file's tree as it was compiled and written in this run.
  std::string BuiltText;
  bool HaveBuiltText = false;
  bool BuiltPlain = false;  ///< the writer found it of the plainest shape
  bool BuiltHead = false;   ///< BuiltText holds only the first bytes of the text
  /// The file's tree and its record were not in the tree folder when the run started, and no
  /// earlier file of the run shares them: they are not looked up until the file is compiled.
  bool TreeAbsent = false;
  bool RecordAbsent = false;
};

/// The outcome the current thread's file work goes to; null on the calling thread of a run on
/// one thread, where everything goes straight to the project and the log.
thread_local TFileOutcome* tOutcome = nullptr;

/// What the current thread's compile tells (events, and chains of records), kept while it runs
/// for the record of a failure (see buildTree); null otherwise.
thread_local std::vector<TQVRecordedAction>* tTold = nullptr;

/// Whether every query of the run looks at the root of a tree alone, so that the text of a tree
/// written for them is needed only as far as the root's start tag.
template <class TQueries>
bool rootOnlyQueries(const TQueries& Queries) {
  return !Queries.empty() && std::all_of(Queries.begin(), Queries.end(), [](const auto& Q) {
    return Q->Fast && Q->Fast->RootOnly();
  });
}

/// The bytes of a tree's text kept for such queries: the declaration and the root's start tag
/// in any but a path of thousands of characters (whose tree the query then reads from its file).
constexpr size_t cRootOnlyKeep = 16384;

void addStatistics(TQVRunStatistics& To, const TQVRunStatistics& From) {
  To.FilesCompiled += From.FilesCompiled;
  To.FilesReused += From.FilesReused;
  To.FailuresToldAgain += From.FailuresToldAgain;
  To.FilesQueried += From.FilesQueried;
  To.FilesQueriedFast += From.FilesQueriedFast;
  To.FilesScreenedOut += From.FilesScreenedOut;
  To.SourceBytes += From.SourceBytes;
  To.TreeBytes += From.TreeBytes;
  To.CompileSeconds += From.CompileSeconds;
  To.QuerySeconds += From.QuerySeconds;
}

double secondsSince(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

const char* categoryName(TQVMorvaneProcessingInfoCategory Category) {
  switch (Category) {
    case icError:
      return "Error";
    case icWarning:
      return "Warning";
    case icHint:
      return "Hint";
  }
  return "None";
}

}  // namespace

TQVQueryTransformer::TQVQueryTransformer(IQVRunLog* Log, IQVMorvaneIdentity* IIdentity)
    : fLog(Log),
      fIIdentity(IIdentity ? IIdentity : gIIdentity),
      fFormatTemplate(QVGetProgramFolder() + cFormatTemplateName),
      fDisk(&QVRealDisk()) {
  // MORVANE_QUERY_ENGINE=xslt sends every query through the XSLT processor (to compare).
  const char* engine = std::getenv("MORVANE_QUERY_ENGINE");
  fUseFastQuery = !(engine && std::string_view(engine) == "xslt");
}

void TQVQueryTransformer::logEvent(const std::string& Text) {
  if (tTold) tTold->push_back({Text, {}});
  if (tOutcome) {
    tOutcome->Actions.push_back({Text, {}});
    return;
  }
  if (fLog) fLog->LogEvent(Text);
}

TQVRunStatistics& TQVQueryTransformer::statistics() {
  return tOutcome ? tOutcome->Statistics : fStatistics;
}

IQVMorvaneExecutionContext* TQVQueryTransformer::context() {
  return tOutcome ? tOutcome->Context : fIContext;
}

TQVMorvaneProcessingOptions* TQVQueryTransformer::options() {
  return tOutcome && tOutcome->Options ? tOutcome->Options.get() : fIOptions.get();
}

std::string TQVQueryTransformer::treeFolder() {
  std::string folder = fAProject
                           ? fAProject->GetAOptions()->GetAOptions()->GetAGeneral()->GetTempFolder()
                           : std::string();
  // Without a temp folder of its own the run uses the user's private one, never the system's
  // shared temp folder, where anybody could plant trees.
  if (!QVDirectoryExists(folder, *fDisk)) return QVDefaultTreeFolder();
  if (folder.back() != '/') folder += '/';
  return folder;
}

void TQVQueryTransformer::listTreeFolder(size_t Count) {
  // A name looked up in a folder for the first time waits for every thread that adds a name to
  // it (each tree and record written), so a long run lists the folder once and does not look up
  // the names that were not there. A folder far larger than the run's own names (the trees of
  // many projects) is not listed: that would cost more than the lookups.
  constexpr size_t cListFrom = 32;
  constexpr uint64_t cFolderBytesPerFile = 2048;
  fTreeFolderNames.clear();
  fTreeFolderListed = false;
  if (Count < cListFrom || fTreeFolder.empty()) return;
  const std::string folder = fTreeFolder.substr(0, fTreeFolder.size() - 1);
  const TQVFileStat st = fDisk->Stat(folder);
  if (st.Status != TQVFileStat::Okay || !st.Folder ||
      static_cast<uint64_t>(st.Size) > Count * cFolderBytesPerFile)
    return;
  std::vector<std::string> names;
  if (!fDisk->ListFolder(folder, names)) return;
  fTreeFolderNames.reserve(names.size());
  for (auto& n : names) fTreeFolderNames.insert(std::move(n));
  fTreeFolderListed = true;
}

std::string TQVQueryTransformer::SourceFileNameToOutPutFileName(const std::string& FileName) {
  // During a run the folder was found once, before the files went to the worker threads.
  return QVTreeFileName(fTreeFolder.empty() ? treeFolder() : fTreeFolder, FileName);
}

void TQVQueryTransformer::RunQuery(IQVMorvaneExecutionContext* IContext,
                                   IQVMorvaneLanguagePackage* IPackage,
                                   TAWorkspace_AProjects_AProject& AProject,
                                   TAOptions_AQueries_AQuery& AQuery) {
  runQueries(IContext, IPackage, AProject, {&AQuery}, true);
}

void TQVQueryTransformer::RunQueries(IQVMorvaneExecutionContext* IContext,
                                     IQVMorvaneLanguagePackage* IPackage,
                                     TAWorkspace_AProjects_AProject& AProject,
                                     const std::vector<TAOptions_AQueries_AQuery*>& AQueries) {
  runQueries(IContext, IPackage, AProject, AQueries, false);
}

void TQVQueryTransformer::runQueries(IQVMorvaneExecutionContext* IContext,
                                     IQVMorvaneLanguagePackage* IPackage,
                                     TAWorkspace_AProjects_AProject& AProject,
                                     const std::vector<TAOptions_AQueries_AQuery*>& AQueries,
                                     bool Single) {
  fIPackage = TQVIntf<IQVMorvaneLanguagePackage>(IPackage);
  fAProject = &AProject;
  fIOptions = TQVIntf<TQVMorvaneProcessingOptions>(
      new TQVMorvaneProcessingOptions(TQVProcessingOptions::FromProject(*AProject.GetAOptions())));
  fIContext = IContext;
  fStatistics = {};
  fResultsXml.clear();
  fQueries.clear();
  fQueriesResultsXml.assign(AQueries.size(), std::string());
  fQueriesErrors.assign(AQueries.size(), std::string());
  TQVIntf<IQVProgress> progress;
  if (IContext) progress = TQVIntf<IQVProgress>::adopt(IContext->IProgress());
  TQVBusyScope busy(progress.get(), this);
  if (progress) {
    TWideString text("Processing files...");
    progress->SetMessage(this, text.get());
  }

  if (Single) AProject.GetAHits()->SetXML("");
  if (!fIIdentity) throw EQVError("The product identity is not available.");
  fAnyFast = false;
  for (size_t q = 0; q < AQueries.size(); ++q) {
    auto run = std::make_unique<TRunQuery>();
    run->Index = q;
    run->Results = new TQVXmlTransientTree();
    run->KeepResults = TQVIntf<IQVMorvaneConsumer>(run->Results);
    try {
      run->Query.Start(fIIdentity, IPackage, *AQueries[q], run->Results, run->Xsl);
    } catch (const std::exception& e) {
      if (Single) throw;
      fQueriesErrors[q] = e.what();
      continue;
    }
    run->Fast = std::make_unique<TQVFastQuery>();
    if (fUseFastQuery) fAnyFast = run->Fast->Compile(run->Xsl) || fAnyFast;
    fQueries.push_back(std::move(run));
  }
  const auto commit = [&] {
    fTreeFolder.clear();
    fTreeFolderNames = {};
    fTreeFolderListed = false;
    for (auto& run : fQueries) {
      run->Query.Commit();
      fQueriesResultsXml[run->Index] = run->Results->fData;
    }
    if (Single && !fQueries.empty()) fResultsXml = fQueries.front()->Results->fData;
  };

  std::vector<std::string> files;
  std::vector<int64_t> sizes;  // as the project knows them (0: not known)
  auto* list = AProject.GetAFiles();
  for (list->First(); !list->Eol(); list->Next()) {
    files.push_back(list->GetAFile()->GetQualifiedName());
    sizes.push_back(list->GetAFile()->GetSize());
  }
  // Without a query to apply there is nothing to compile for.
  if (fQueries.empty()) files.clear();
  const size_t count = files.size();
  fTreeFolder = treeFolder();
  fPackageFingerprint = QVPackageFingerprint(IPackage);
  fOptionsFingerprint = QVTextHash(fIOptions->Values().Fingerprint());

  const unsigned jobs = fJobs == 0 ? QVHardwareJobs() : fJobs;
  // Files that share a tree file run one after the other, in their order. Tree names are made
  // and compared only for sources whose names hash alike (the hash is part of the name).
  std::vector<size_t> after(count, SIZE_MAX);
  {
    std::unordered_map<uint64_t, std::vector<size_t>> lastOfTree;  // by the hash
    lastOfTree.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      std::vector<size_t>& last = lastOfTree[QVTreeNameHash(files[i])];
      bool shared = false;
      if (!last.empty()) {
        const std::string tree = SourceFileNameToOutPutFileName(files[i]);
        for (size_t& l : last)
          if (SourceFileNameToOutPutFileName(files[l]) == tree) {
            after[i] = std::exchange(l, i);
            shared = true;
            break;
          }
      }
      if (!shared) last.push_back(i);
    }
  }

  listTreeFolder(count);

  // On several threads the largest sources start first (their size is their work; the size
  // the project has for a file, else the file system's).
  std::vector<uint64_t> cost;
  if (jobs > 1 && count > 1)
    for (size_t i = 0; i < count; ++i)
      cost.push_back(static_cast<uint64_t>(sizes[i] > 0 ? sizes[i] : fDisk->Stat(files[i]).Size));
  std::atomic<bool> cancelled{false};
  std::vector<std::unique_ptr<TFileOutcome>> outcomes(count);
  std::string lastFile;
  TQVOrderedWork work;
  work.Before = [&](size_t I) {
    if (progress && !progress->CanContinueBusy()) {
      cancelled = true;
      return false;
    }
    if (progress) progress->SetProgress(this, static_cast<int32_t>(I * 100 / count));
    lastFile = files[I];
    if (progress) {
      TWideString text{std::string_view(lastFile)};
      progress->SetMessage(this, text.get());
    }
    return true;
  };
  work.Work = [&](size_t I) {
    auto outcome = std::make_unique<TFileOutcome>();
    if (jobs > 1) {
      outcome->OwnContext = TQVIntf<IQVMorvaneExecutionContext>(
          new TQVStoppableContext([&cancelled] { return cancelled.load(); }));
      outcome->Context = outcome->OwnContext.get();
    } else {
      outcome->Context = fIContext;
    }
    if (jobs > 1)
      outcome->Options = TQVIntf<TQVMorvaneProcessingOptions>(
          new TQVMorvaneProcessingOptions(fIOptions->Values()));
    outcome->Rows.resize(fQueries.size());
    // (A file after another that shares its tree finds what that one wrote: it looks.)
    if (fTreeFolderListed && after[I] == SIZE_MAX) {
      const std::string tree = SourceFileNameToOutPutFileName(files[I]);
      std::string name = tree.substr(tree.rfind('/') + 1);
      outcome->TreeAbsent = fTreeFolderNames.count(name) == 0;
      outcome->RecordAbsent = fTreeFolderNames.count(QVTreeRecordName(name)) == 0;
    }
    TFileOutcome* previous = std::exchange(tOutcome, outcome.get());
    // The outcome is stored before anything can fail, so what the file did until then is kept.
    outcomes[I] = std::move(outcome);
    try {
      TQVFileStamp tree;
      bool reused = false;
      if (compileSourceIntoCmv(files[I], tree, reused))
        transformCmvIntoXml(files[I], tOutcome->Rows, tree, reused);
    } catch (...) {
      tOutcome->Options.reset();
      tOutcome->OwnContext.reset();
      tOutcome->Context = nullptr;
      tOutcome = previous;
      throw;
    }
    // The file's options are freed on the thread that made them: freed by the delivering
    // thread, their memory would wait for the lock of this thread's heap, and make it wait.
    tOutcome->Options.reset();
    tOutcome->OwnContext.reset();
    tOutcome->Context = nullptr;
    tOutcome = previous;
  };
  work.Deliver = [&](size_t I, std::exception_ptr Error) {
    std::unique_ptr<TFileOutcome> outcome = std::move(outcomes[I]);
    if (outcome) {
      for (auto& action : outcome->Actions) {
        if (action.Record)
          AddInfoToLog(action.Record.get());
        else
          logEvent(action.Event);
      }
      addStatistics(fStatistics, outcome->Statistics);
      if (fOnFileDone) fOnFileDone(files[I], outcome->Statistics, outcome->Rows);
      for (size_t q = 0; q < fQueries.size(); ++q) fQueries[q]->Results->fData += outcome->Rows[q];
    }
    if (Error) std::rethrow_exception(Error);
  };
  if (progress && jobs > 1)
    work.Idle = [&] {
      if (progress->CanContinueBusy()) return true;
      cancelled = true;
      return false;
    };

  try {
    QVRunOrdered(count, jobs, work, after, cost);
  } catch (...) {
    commit();
    throw;
  }
  commit();
  if (!Single) return;
  fStatistics.ResultsBytes = static_cast<int64_t>(fResultsXml.size());

  std::string html = fFormatHits ? transformXmlToHtml(lastFile) : std::string();
  fStatistics.HtmlBytes = static_cast<int64_t>(html.size());
  AProject.GetAHits()->SetXML(html);
}

bool TQVQueryTransformer::compileSourceIntoCmv(const std::string& QualifiedName, TQVFileStamp& Tree,
                                               bool& Reused) {
  auto start = std::chrono::steady_clock::now();
  const std::string tree = SourceFileNameToOutPutFileName(QualifiedName);
  TQVTreeRecord record;
  Reused = !(tOutcome && tOutcome->RecordAbsent) &&
           QVTreeIsCurrent(tree, QualifiedName, fPackageFingerprint, fOptionsFingerprint, record,
                           *fDisk);
  if (Reused && record.Failed) {
    // The package refused this source, and nothing it read or looked for has changed since: it
    // would refuse it again, and tell the same.
    Reused = false;
    ++statistics().FailuresToldAgain;
    tellAgain(record.Failure);
    statistics().CompileSeconds += secondsSince(start);
    return false;
  }
  if (Reused) {
    ++statistics().FilesReused;
    Tree = record.Tree;
    statistics().CompileSeconds += secondsSince(start);
    return true;
  }
  // A source that cannot be read while its old tree is still there is the file system's error,
  // which leaves the run, as when the two times are compared. (The source is looked at first:
  // a name looked up in the tree folder for the first time waits for every thread writing
  // there.)
  if (!(tOutcome && tOutcome->TreeAbsent) && !QVFileStamp(QualifiedName, *fDisk).Exists &&
      fDisk->Stat(tree).Status == TQVFileStat::Okay)
    QVCompareFileModifiedTimestamp(QualifiedName, tree, *fDisk);
  const bool ok = buildTree(QualifiedName, Tree);
  statistics().CompileSeconds += secondsSince(start);
  return ok;
}

bool TQVQueryTransformer::buildTree(const std::string& QualifiedName, TQVFileStamp& Tree) {
  const std::string tree = SourceFileNameToOutPutFileName(QualifiedName);
  // The old record goes first: whatever happens below, no record describes a tree it was not
  // written for.
  if (!(tOutcome && tOutcome->RecordAbsent)) QVRemoveTreeRecord(tree, *fDisk);
  TQVTreeRecord record;
  record.Source = QualifiedName;
  record.Package = fPackageFingerprint;
  record.Options = fOptionsFingerprint;
  // Stamps are taken before the package reads a file: a file saved while it is being compiled
  // does not match its stamp, so its tree is compiled again next time.
  record.SourceStamp = QVFileStamp(QualifiedName, *fDisk);
  // The options object of this file (its own on a worker thread) hears what the package read.
  TQVMorvaneProcessingOptions* opts = options();
  if (opts) {
    opts->DependencyLost = false;
    opts->OnDependency = [&record, this](const std::string& Path) {
      for (const auto& known : record.Dependencies)
        if (known.first == Path) return;
      record.Dependencies.emplace_back(Path, QVFileStamp(Path, *fDisk));
    };
  }
  bool ok = false, refused = false;
  std::vector<TQVRecordedAction> told;
  std::vector<TQVRecordedAction>* const outerTold = std::exchange(tTold, &told);
  try {
    ok = compileFile(fIPackage.get(), QualifiedName, refused);
  } catch (...) {
    tTold = outerTold;
    if (opts) opts->OnDependency = nullptr;
    throw;
  }
  const bool complete = !opts || !opts->DependencyLost;
  if (opts) opts->OnDependency = nullptr;
  // From here on the tree and its record may be there.
  if (tOutcome) tOutcome->TreeAbsent = tOutcome->RecordAbsent = false;
  if (!ok) {
    logEvent("Unable to compile file (" + QualifiedName + ").");
    tTold = outerTold;
    // A refusal of the package comes again while nothing the record names changes: it is
    // recorded, with what it told, unless the run was being stopped (the package gives up
    // then) or a dependency went unheard. Without the record the source is compiled again.
    if (refused && complete && record.SourceStamp.Exists && !stopping()) {
      record.Failed = true;
      record.Failure = std::move(told);
      try {
        QVWriteTreeRecord(tree, record, *fDisk);
      } catch (const std::exception&) {
      }
    }
    return false;
  }
  tTold = outerTold;
  ++statistics().FilesCompiled;
  statistics().SourceBytes += record.SourceStamp.Size;
  Tree = QVFileStamp(tree, *fDisk);
  record.Tree = Tree;
  // Without a complete record the tree is used for this run and compiled again next time.
  if (complete && record.SourceStamp.Exists) {
    try {
      QVWriteTreeRecord(tree, record, *fDisk);
    } catch (const std::exception& e) {
      logEvent(e.what());
    }
  }
  return true;
}

bool TQVQueryTransformer::CompileFile(IQVMorvaneLanguagePackage* IPackage,
                                      const std::string& FileName) {
  bool refused = false;
  return compileFile(IPackage, FileName, refused);
}

void TQVQueryTransformer::tellAgain(const std::vector<TQVRecordedAction>& Told) {
  for (const TQVRecordedAction& a : Told) {
    if (a.Chain.empty()) {
      logEvent(a.Event);
      continue;
    }
    TQVIntf<IQVMorvaneProcessingInfo> last;
    for (const TQVRecordedInfo& r : a.Chain)
      TQVProcessingInfo::Append(last, static_cast<TQVMorvaneProcessingInfoCategory>(r.Category),
                                r.ErrorCode, QVAnsiToWide(r.Url), QVAnsiToWide(r.Reason),
                                QVAnsiToWide(r.Line), QVAnsiToWide(r.SrcText), r.Pos, r.LineNo,
                                r.LinePos);
    AddInfoToLog(last.get());
  }
}

bool TQVQueryTransformer::stopping() {
  IQVMorvaneExecutionContext* c = context();
  if (!c) return false;
  auto progress = TQVIntf<IQVProgress>::adopt(c->IProgress());
  return progress && !progress->CanContinueBusy();
}

bool TQVQueryTransformer::compileFile(IQVMorvaneLanguagePackage* IPackage,
                                      const std::string& FileName, bool& Refused) {
  Refused = false;
  bool result = true;
  std::string treeName = SourceFileNameToOutPutFileName(FileName);
  // Creating the tree file may fail with the file system's error, which leaves the run.
  auto* tree = new TQVXmlPersistentTree(treeName, *fDisk);
  TQVIntf<IQVMorvaneConsumer> consumer(tree);
  // The query of the run reads the tree's text as it was written instead of the file.
  std::string* text = nullptr;
  if (tOutcome && fAnyFast) {
    tOutcome->HaveBuiltText = false;
    text = &tOutcome->BuiltText;
    *text = QVTakeTreeTextBuffer();
    tOutcome->BuiltHead = rootOnlyQueries(fQueries);
    tree->KeepText(text, tOutcome->BuiltHead ? cRootOnlyKeep : std::string::npos);
    // Only a load of the root alone needs the writer's word that the end tags match.
    tree->FollowShape(tOutcome->BuiltHead);
  }
  TQVIntf<IQVMorvaneProcessingInfo> info;
  QVBool produced = 0;
  try {
    TWideString declaration{std::string_view(cTreeDeclaration)};
    consumer->AddRaw(declaration.get());
    TWideString url{std::string_view(FileName)};
    produced = IPackage->ProduceFullXmlTreeForUrl(url.get(), context(), options(), consumer.get(),
                                                  info.out());
    // The output of a failed call never becomes a tree file, not even for a moment.
    if (!produced) tree->Discard();
    if (info) AddInfoToLog(info.get());
  } catch (...) {
    tree->Discard();
    // Drop the unfinished tree (its file is deleted), then let the error leave.
    consumer.reset();
    fDisk->Unlink(treeName.c_str());
    throw;
  }
  bool finished = true;
  try {
    tree->Finish();
  } catch (const std::exception& e) {
    result = false;
    finished = false;
    logEvent(e.what());
  }
  const bool plain = tree->PlainShape();
  consumer.reset();
  if (!produced) {
    result = false;
    Refused = finished;
    // Removing a name that is not there still waits for the folder (see QVRemoveTreeRecord).
    if (!(tOutcome && tOutcome->TreeAbsent) &&
        fDisk->LinkStat(treeName).Status != TQVFileStat::NotFound)
      fDisk->Unlink(treeName.c_str());
    if (!info) logEvent("Unknown syntax error.");
  }
  if (text && result) {
    tOutcome->HaveBuiltText = true;
    tOutcome->BuiltPlain = plain;
  }
  // The buffer of a tree that failed goes back to the thread for the next tree: freeing it
  // would unmap its room, which stops every thread of the run to flush its address cache.
  if (text && !result) QVGiveTreeTextBuffer(std::exchange(*text, std::string()));
  return result;
}

namespace {

/// Trees from this size on are screened piece by piece before they are read whole (the size of
/// a core's own cache here: a smaller tree read whole stays there for the check).
constexpr int64_t cScreenInPiecesFrom = int64_t{1} << 20;

}  // namespace

void TQVQueryTransformer::transformCmvIntoXml(const std::string& QualifiedName,
                                              std::vector<std::string>& Rows, TQVFileStamp Tree,
                                              bool Reused) {
  auto start = std::chrono::steady_clock::now();
  const std::string tree = SourceFileNameToOutPutFileName(QualifiedName);
  const size_t count = fQueries.size();
  // A query is done once its rows are in; after a tree is compiled again only the others run.
  std::vector<char> done(count, 0);
  size_t fast = 0;
  // Only a tree that can be trusted is read, and the bytes checked are the bytes queried (or
  // the tree just built from the package's calls). A reused tree that fails is compiled again,
  // once; a fresh one that fails is reported.
  for (;;) {
    std::string bytes, why;
    bool tookBuffer = false;  // bytes are the thread's buffer
    bool haveBytes = false;   // bytes hold the tree file's text
    bool loaded = true;       // the tree file is trusted, as far as it was read
    // The file is read only when its text is needed: a tree built in this run is queried as
    // it was built, and read only for a query the engine leaves to the processor.
    auto readTree = [&] {
      if (!haveBytes && loaded) {
        // Into the thread's buffer, which keeps the room of the largest tree it read: trees of
        // megabytes, read one after the other, would each take a block of their own and leave it
        // free in the heap of the thread, to be given back at the end of the run.
        if (!tookBuffer) bytes = QVTakeTreeTextBuffer();
        tookBuffer = true;
        loaded = QVReadTrustedTree(tree, Tree, QualifiedName, bytes, why, *fDisk);
        haveBytes = loaded;
      }
      return loaded;
    };
    // The text of a tree written in this run, as it was written, for the engine only (the
    // processor reads the file).
    std::string written;
    const bool writtenPlain = tOutcome && tOutcome->BuiltPlain;
    // When every query looks at the root alone, only the root is loaded (and only the first
    // bytes of a tree of the plainest shape were kept for it).
    const bool rootOnly = rootOnlyQueries(fQueries);
    const bool haveWritten = tOutcome && tOutcome->HaveBuiltText &&
                             (!tOutcome->BuiltHead || (rootOnly && writtenPlain)) &&
                             QVTreeNamesSource(tOutcome->BuiltText, QualifiedName);
    if (tOutcome && tOutcome->HaveBuiltText) {
      written = std::move(tOutcome->BuiltText);
      tOutcome->BuiltText.clear();
      tOutcome->HaveBuiltText = false;
    }
    std::unique_ptr<TQVFastTree> built;
    bool fastTreeReady = false;
    // A large tree file whose every query the engine runs, each with something to screen for,
    // is screened as it is read, piece by piece: most large trees hold nothing a query looks
    // for, and their text is then never held whole (its memory is not touched, and the check
    // reads each piece where it was just read, in the core's cache). A tree that may hold a
    // hit is read whole after all, below, and its check goes on where the screen stopped.
    if (!haveWritten && loaded && !haveBytes && Tree.Size >= cScreenInPiecesFrom) {
      std::vector<const TQVTreeProbe*> probes;
      bool every = true;
      for (size_t q = 0; q < count && every; ++q) {
        const TQVFastQuery* query = fQueries[q]->Fast.get();
        every = done[q] || (query && query->Usable() && !query->Probe().Empty());
        if (every && !done[q]) probes.push_back(&query->Probe());
      }
      if (every && !probes.empty()) {
        built = std::make_unique<TQVFastTree>();
        built->Watch(std::move(probes));
        std::unique_ptr<TQVFileReader> file = QVOpenTrustedTree(tree, Tree, QualifiedName, *fDisk);
        const TQVFastTree::TPieces screened =
            file ? built->ScreenInPieces(
                       [&file](char* To, size_t Room) { return file->Read(To, Room); })
                 : TQVFastTree::TPieces::Refused;
        fastTreeReady = screened == TQVFastTree::TPieces::ScreenedOut;
        if (screened == TQVFastTree::TPieces::Refused) built.reset();
      }
    }
    if (!haveWritten && !fastTreeReady) readTree();
    size_t pending = 0;
    for (size_t q = 0; q < count; ++q) {
      if (done[q]) continue;
      TQVFastQuery* query = fQueries[q]->Fast.get();
      if (loaded && query && query->Usable()) {
        // The tree is loaded for the engine once, for every query of the run. The engine takes
        // the text over (it parses in place) and gives it back when it did not parse it.
        if (!fastTreeReady) {
          // (A tree already there was screened in pieces, and holds what some query needs.)
          const bool screened = built != nullptr;
          if (!screened) built = std::make_unique<TQVFastTree>();
          // The tree's text is screened for what the hits of the engine's queries need; a text
          // that holds none of it is not parsed.
          std::vector<const TQVTreeProbe*> probes;
          bool stringIds = false;
          for (size_t p = q; p < count; ++p) {
            const TQVFastQuery* other = fQueries[p]->Fast.get();
            if (!done[p] && other && other->Usable()) {
              probes.push_back(&other->Probe());
              stringIds = stringIds || other->StringIds();
            }
          }
          if (!screened) built->Watch(std::move(probes));
          built->WatchIds(stringIds);
          if (haveWritten && writtenPlain) {
            built->LoadWrittenText(std::move(written), rootOnly);
          } else if (haveWritten) {
            built->LoadText(std::move(written));
          } else {
            built->LoadRestOfText(std::move(bytes));
            haveBytes = built->TakeText(bytes);
          }
        }
        fastTreeReady = true;
        std::string out;
        if (query->Run(*built, out)) {
          auto* rows = new TQVXmlTransientTree();
          TQVIntf<IQVMorvaneConsumer> keepRows(rows);
          TWideString text{std::string_view(out)};
          rows->AddRaw(text.get());
          Rows[q] += rows->fData;
          done[q] = 1;
          ++fast;
          continue;
        }
      }
      ++pending;
    }
    TQVXmlDocument xml;
    if (pending && readTree()) {
      xml.LoadTreeText(bytes);
      loaded = xml.ParseError().ErrorCode == 0;
    }
    if (!loaded && Reused) {
      Reused = false;
      statistics().QuerySeconds += secondsSince(start);
      --statistics().FilesReused;
      if (!buildTree(QualifiedName, Tree)) return;
      start = std::chrono::steady_clock::now();
      continue;
    }
    bool ok = true;
    if (pending) {
      if (!loaded && xml.ParseError().ErrorCode == 0)
        logEvent("Unable to use tree file (" + tree + "): " + why + ".");
      else if (!loaded)
        LogParseError(xml.ParseError());
      for (size_t q = 0; q < count && loaded; ++q) {
        if (done[q]) continue;
        auto* rows = new TQVXmlTransientTree();
        TQVIntf<IQVMorvaneConsumer> keepRows(rows);
        if (transformDocument(xml, tree, "", fQueries[q]->Xsl, rows))
          Rows[q] += rows->fData;
        else
          ok = false;
      }
      ok = ok && loaded;
    }
    statistics().QuerySeconds += secondsSince(start);
    if (built) QVGiveTreeTextBuffer(built->ReleaseText());
    QVGiveTreeTextBuffer(std::move(bytes));
    if (ok) {
      ++statistics().FilesQueried;
      if (fast == count) ++statistics().FilesQueriedFast;
      if (fast == count && built && built->ScreenedOut()) ++statistics().FilesScreenedOut;
      statistics().TreeBytes += Tree.Size;
    } else {
      logEvent("Unable to query file (" + QualifiedName + ").");
    }
    return;
  }
}

std::string TQVQueryTransformer::transformXmlToHtml(const std::string& LastFile) {
  auto start = std::chrono::steady_clock::now();
  auto* html = new TQVXmlTransientTree();
  TQVIntf<IQVMorvaneConsumer> keep(html);
  bool ok = TransformXmlWithXsl("", fResultsXml, fFormatTemplate, "", html);
  fStatistics.FormatSeconds += secondsSince(start);
  if (!ok) {
    logEvent("Unable to format file (" + LastFile + ").");
    return "";
  }
  return html->fData;
}

bool TQVQueryTransformer::TransformXmlWithXsl(const std::string& InUrl, const std::string& InData,
                                              const std::string& InXsl, const std::string& XslData,
                                              IQVMorvaneConsumer* IConsumer) {
  TQVXmlDocument xml;
  std::string bytes;
  if (!InData.empty())
    xml.LoadXml(InData);
  else if (fDisk->ReadFile(InUrl, bytes) == TQVReadStatus::Okay)
    xml.LoadTreeText(bytes);  // a tree file: queried without its layout whitespace
  else
    xml.LoadTree(InUrl);  // the parser says why the file cannot be read
  if (xml.ParseError().ErrorCode != 0) {
    LogParseError(xml.ParseError());
    return false;
  }
  return transformDocument(xml, InUrl, InXsl, XslData, IConsumer);
}

bool TQVQueryTransformer::transformDocument(TQVXmlDocument& xml, const std::string& InUrl,
                                            const std::string& InXsl, const std::string& XslData,
                                            IQVMorvaneConsumer* IConsumer) {
  TQVXmlDocument xsl;
  std::string bytes;
  if (!XslData.empty())
    xsl.LoadXml(XslData, true);
  else if (fDisk->ReadFile(InXsl, bytes) == TQVReadStatus::Okay)
    xsl.LoadFileText(bytes, InXsl, true);
  else
    xsl.Load(InXsl, true);  // the parser says why the file cannot be read
  if (xsl.ParseError().ErrorCode != 0) {
    LogParseError(xsl.ParseError());
    return false;
  }
  try {
    std::string out = xml.TransformNode(xsl);
    TWideString text{std::string_view(out)};
    IConsumer->AddRaw(text.get());
    return true;
  } catch (const std::exception& e) {
    TQVIntf<IQVMorvaneProcessingInfo> record(TQVProcessingInfo::Create(
        icError, 1, QVAnsiToWide(InUrl), QVAnsiToWide(e.what()), u"", u"", -1, -1, -1, nullptr));
    AddInfoToLog(record.get());
    return false;
  }
}

void TQVQueryTransformer::LogParseError(const TQVXmlParseError& Error) {
  if (Error.ErrorCode == 0) return;
  logEvent(Error.Reason + " Token \"" + Error.SrcText + "\" at [" + std::to_string(Error.Line) +
           ":" + std::to_string(Error.LinePos) + "].");
}

void TQVQueryTransformer::AddInfoToLog(IQVMorvaneProcessingInfo* IInfo) {
  if (!IInfo) return;
  if (tTold) {
    TQVRecordedAction told;
    for (auto r = TQVIntf<IQVMorvaneProcessingInfo>::adopt(IInfo->GetFirstInfo()); r;
         r = TQVIntf<IQVMorvaneProcessingInfo>::adopt(r->GetNextInfo()))
      told.Chain.push_back(
          {r->GetCategory(), r->GetErrorCode(), TWideString::adopt(r->GetUrl()).ansi(),
           TWideString::adopt(r->GetReason()).ansi(), TWideString::adopt(r->GetLine()).ansi(),
           TWideString::adopt(r->GetSrcText()).ansi(), r->GetPos(), r->GetLineNo(),
           r->GetLinePos()});
    tTold->push_back(std::move(told));
  }
  if (!fAProject) return;
  if (tOutcome) {
    tOutcome->Actions.push_back({std::string(), TQVIntf<IQVMorvaneProcessingInfo>(IInfo)});
    return;
  }
  auto* errors = fAProject->GetAErrors();
  const int32_t maxErrors = fAProject->GetAOptions()->GetMaxErrors();
  auto record = TQVIntf<IQVMorvaneProcessingInfo>::adopt(IInfo->GetFirstInfo());
  while (record && !fErrorLimitHit) {
    errors->AppendEmpty();
    auto* e = errors->GetAError();
    std::time_t now = std::time(nullptr);
    e->SetErrorGuid(QVCreateGuid());
    e->SetCategory(categoryName(record->GetCategory()));
    e->SetDate(QVShortDateText(now));
    e->SetTime(QVLongTimeText(now));
    e->SetUrl(TWideString::adopt(record->GetUrl()).ansi());
    e->SetReason(TWideString::adopt(record->GetReason()).ansi());
    e->SetLineNo(record->GetLineNo());
    e->SetLinePos(record->GetLinePos());
    record = TQVIntf<IQVMorvaneProcessingInfo>::adopt(record->GetNextInfo());
    if (errors->Count() > maxErrors) {
      logEvent("Unable to log more errors, maximum number of errors has been reached (" +
               std::to_string(maxErrors) + ").");
      fErrorLimitHit = true;
    }
  }
}

void QVExeRun(TAWorkspace_AProjects_AProject& AProject, IQVMorvaneExecutionContext* IContext,
              IQVRunLog* Log, TQVRunStatistics* Statistics, std::string* ResultsXml,
              IQVMorvaneIdentity* IIdentity, unsigned Jobs) {
  auto* projectOptions = AProject.GetAOptions();
  TAOptions* options = projectOptions->GetAOptions();

  TQVIntf<IQVMorvaneLanguagePackage> package;
  auto* packages = options->GetAPackages();
  const std::string& packageGuid = projectOptions->GetAPackageLink()->GetPackageGuid();
  for (packages->First(); !packages->Eol(); packages->Next()) {
    if (packages->GetAPackage()->GetPackageGuid() == packageGuid) {
      QVCreateInstance(packages->GetAPackage()->GetLibraryPath(), nullptr, package);
      break;
    }
  }
  if (!package) throw EQVError("Unable to create instance of a package.");

  TAOptions_AQueries_AQuery* query = nullptr;
  auto* queries = options->GetAQueries();
  const std::string& queryGuid = projectOptions->GetAQueryLink()->GetQueryGuid();
  for (queries->First(); !queries->Eol(); queries->Next()) {
    if (queries->GetAQuery()->GetQueryGuid() == queryGuid) {
      query = queries->GetAQuery();
      break;
    }
  }
  if (!query) throw EQVError("Unable to find query definition.");

  TQVQueryTransformer transformer(Log, IIdentity);
  transformer.SetJobs(Jobs);
  AProject.GetAErrors()->Clear();
  try {
    transformer.RunQuery(IContext, package.get(), AProject, *query);
  } catch (...) {
    if (Statistics) *Statistics = transformer.Statistics();
    if (ResultsXml) *ResultsXml = transformer.ResultsXml();
    throw;
  }
  if (Statistics) *Statistics = transformer.Statistics();
  if (ResultsXml) *ResultsXml = transformer.ResultsXml();
}
