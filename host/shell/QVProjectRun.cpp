/*
 * Wraps single pipeline operations for a front end: producing a file's tree, reading its text
 * through a highlighter, running one or several queries, and writing the schema report. The two
 * file steps pass the package's records to the caller's sink before they test the outcome, so
 * records of a successful call arrive too. The run steps build a fresh TQVQueryTransformer per
 * call, clear the project's errors first and turn the results XML into hit tables. One identity
 * object is shared by the runs, the report and the global that QVInstallHostContext sets.
 */
#include "QVProjectRun.h"

#include "QVHostContext.h"
#include "QVInterfacePtr.h"
#include "QVObjectSchema.h"
#include "QVQueryTransformer.h"
#include "QVSchemaReport.h"
#include "QVVerInfo.h"
#include "QVWideString.h"
#include "QVWorkerPool.h"
#include "QVXmlConsumer.h"

namespace {

/// The product identity of a front end without a hub, as a process-wide object.
class TQVProcessIdentity final : public TQVIdentity {};

TQVProcessIdentity& identity() {
  // Constructed on the first call and kept until the process ends, so its address may be stored in
  // a global.
  static TQVProcessIdentity i;
  return i;
}

}  // namespace

void QVInstallHostContext(IQVMorvaneExecutionContext* IContext) {
  gIIdentity = &identity();
  gIContext = IContext;
}

namespace {

// Follows the record chain from the first info to the null that ends it. Adopting each returned
// pointer releases the previous record as r moves on. A null Info, as when the package reported
// nothing, sends no record.
void forwardRecords(IQVMorvaneProcessingInfo* Info, const TQVRecordSink& OnRecord) {
  if (!Info) return;
  for (auto r = TQVIntf<IQVMorvaneProcessingInfo>::adopt(Info->GetFirstInfo()); r;
       r = TQVIntf<IQVMorvaneProcessingInfo>::adopt(r->GetNextInfo())) {
    OnRecord(r->GetCategory(), TWideString::adopt(r->GetUrl()).ansi(), r->GetLineNo(),
             r->GetLinePos(), TWideString::adopt(r->GetReason()).ansi());
  }
}

}  // namespace

bool QVReadSourceText(IQVMorvaneLanguagePackage* IPackage, IQVMorvaneExecutionContext* IContext,
                      const std::string& FileName, std::string& Text, const TQVRecordSink& OnRecord,
                      IQVMorvaneProcessingOptions* IOptions) {
  // Cleared before anything can fail, so a false result leaves an empty text and not the caller's
  // old one.
  Text.clear();
  TWideString url{std::string_view(FileName)};
  TQVIntf<IQVSyntaxHighlight> h;
  TQVIntf<IQVMorvaneProcessingInfo> info;
  const bool ok = IPackage->CreateSyntaxHighlighterForUrl(url.get(), IContext, IOptions, h.out(),
                                                          info.out()) != 0;
  forwardRecords(info.get(), OnRecord);
  if (!ok || !h) return false;
  TQVIntf<IQVSyntaxHighlight2> lines;
  if (h->QueryInterface(IID_IQVSyntaxHighlight2, reinterpret_cast<void**>(lines.out())) !=
          QV_S_OK ||
      !lines) {
    OnRecord(icError, FileName, -1, -1,
             "Unable to read the text of the file (the package does not give it).");
    return false;
  }
  // Lines are numbered from 1, and the last one gets its CR LF too: the lines "a" and "b" give
  // "a\r\nb\r\n", no lines give an empty text.
  const int32_t count = lines->GetLineCount();
  for (int32_t i = 1; i <= count; ++i) {
    Text += TWideString::adopt(lines->GetLine(i)).ansi();
    Text += "\r\n";
  }
  return true;
}

bool QVProduceTree(IQVMorvaneLanguagePackage* IPackage, IQVMorvaneExecutionContext* IContext,
                   const std::string& FileName, std::string& Tree, const TQVRecordSink& OnRecord,
                   IQVMorvaneProcessingOptions* IOptions) {
  // The raw pointer is kept beside the interface because the text is read from the class's own
  // fData. The consumer reference owns the object, so raw is valid only while consumer lives.
  auto* raw = new TQVXmlTransientTree();
  TQVIntf<IQVMorvaneConsumer> consumer(raw);
  consumer->AddRaw(TWideString(std::string_view("<?xml version=\"1.0\"?>")).get());
  TQVIntf<IQVMorvaneProcessingInfo> info;
  TWideString url{std::string_view(FileName)};
  bool ok = IPackage->ProduceFullXmlTreeForUrl(url.get(), IContext, IOptions, consumer.get(),
                                               info.out()) != 0;
  forwardRecords(info.get(), OnRecord);
  // Done whatever ok says, so after a failure Tree holds what the package had written until then.
  Tree = std::move(raw->fData);  // the text of a large tree is not copied
  return ok;
}

namespace {

/// Hands the run's events to the runner's sink.
class TQVSinkRunLog final : public IQVRunLog {
 public:
  explicit TQVSinkRunLog(const TQVEventSink& OnEvent) : fOnEvent(OnEvent) {}
  void LogEvent(const std::string& Text) override { fOnEvent(Text); }

 private:
  // Held by reference: the log must not outlive the caller's sink, which holds here because both
  // runs finish before they return.
  const TQVEventSink& fOnEvent;
};

}  // namespace

TQVProjectRunResult QVRunProjectHits(IQVMorvaneExecutionContext* IContext,
                                     IQVMorvaneLanguagePackage* IPackage,
                                     TAWorkspace_AProjects_AProject* AProject,
                                     TAOptions_AQueries_AQuery* AQuery, const TQVEventSink& OnEvent,
                                     unsigned Jobs, bool Html) {
  TQVSinkRunLog log(OnEvent);
  TQVQueryTransformer transformer(&log, &identity());
  transformer.SetJobs(Jobs);
  transformer.SetFormatHits(Html);
  AProject->GetAErrors()->Clear();
  transformer.RunQuery(IContext, IPackage, *AProject, *AQuery);
  TQVProjectRunResult r;
  r.Hits = QVReadHitTable(transformer.ResultsXml());
  r.Html = AProject->GetAHits()->GetXML();
  return r;
}

// Runs all queries through one transformer. Result is filled in place and not returned, so that
// its statistics survive an exception.
void QVRunProjectQueries(IQVMorvaneExecutionContext* IContext, IQVMorvaneLanguagePackage* IPackage,
                         TAWorkspace_AProjects_AProject* AProject,
                         const std::vector<TAOptions_AQueries_AQuery*>& AQueries,
                         const TQVEventSink& OnEvent, TQVQueriesRunResult& Result, unsigned Jobs) {
  TQVSinkRunLog log(OnEvent);
  TQVQueryTransformer transformer(&log, &identity());
  transformer.SetJobs(Jobs);
  AProject->GetAErrors()->Clear();
  Result = {};
  const auto statistics = [&] {
    Result.FilesCompiled = transformer.Statistics().FilesCompiled;
    Result.FilesReused = transformer.Statistics().FilesReused;
  };
  try {
    transformer.RunQueries(IContext, IPackage, *AProject, AQueries);
  } catch (...) {
    // The counts must be copied before the rethrow, since the transformer is destroyed as the
    // exception leaves.
    statistics();
    throw;
  }
  statistics();
  // Each query's hit table on a thread of its own: their results are read apart.
  const std::vector<std::string>& results = transformer.QueriesResultsXml();
  // Sized before the threads start: each then writes only its own element and the vector never
  // reallocates under them.
  Result.Hits.resize(results.size());
  QVParallelEach(results.size(), Jobs, [&](size_t I) {
    // A query without results keeps a default table at its index, so Hits[2] still belongs to the
    // third query.
    if (!results[I].empty()) Result.Hits[I] = QVReadHitTable(results[I]);
  });
  Result.Errors = transformer.QueriesErrors();
}

void QVWriteSchemaReport(IQVMorvaneLanguagePackage* IPackage, const std::string& FileName) {
  QVYaccSchemaToHtml(IPackage, FileName, &identity());
}
