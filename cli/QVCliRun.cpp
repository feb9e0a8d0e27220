#include "QVCliRun.h"

#include "QVCliCommands.h"
#include "QVHostContext.h"
#include "QVInterfacePtr.h"
#include "QVObjectSchema.h"
#include "QVQueryTransformer.h"
#include "QVSchemaReport.h"
#include "QVVerInfo.h"
#include "QVWideString.h"
#include "QVXmlConsumer.h"

namespace {

/// The product identity of the shell, as a process-wide object.
class TQVCliIdentity final : public TQVIdentity {};

TQVCliIdentity& identity() {
  static TQVCliIdentity i;
  return i;
}

}  // namespace

void QVCliInstallHostContext(IQVMorvaneExecutionContext* IContext) {
  gIIdentity = &identity();
  gIContext = IContext;
}

bool QVCliProduceTree(IQVMorvaneLanguagePackage* IPackage, IQVMorvaneExecutionContext* IContext,
                      const std::string& FileName, std::string& Tree,
                      const TQVCliRecordSink& OnRecord) {
  auto* raw = new TQVXmlTransientTree();
  TQVIntf<IQVMorvaneConsumer> consumer(raw);
  consumer->AddRaw(TWideString(std::string_view("<?xml version=\"1.0\"?>")).get());
  TQVIntf<IQVMorvaneProcessingInfo> info;
  TWideString url{std::string_view(FileName)};
  bool ok = IPackage->ProduceFullXmlTreeForUrl(url.get(), IContext, nullptr, consumer.get(),
                                               info.out()) != 0;
  if (info) {
    for (auto r = TQVIntf<IQVMorvaneProcessingInfo>::adopt(info->GetFirstInfo()); r;
         r = TQVIntf<IQVMorvaneProcessingInfo>::adopt(r->GetNextInfo())) {
      OnRecord(r->GetCategory(), TWideString::adopt(r->GetUrl()).ansi(), r->GetLineNo(),
               r->GetLinePos(), TWideString::adopt(r->GetReason()).ansi());
    }
  }
  Tree = raw->fData;
  return ok;
}

namespace {

/// Hands the run's events to the runner's sink.
class TQVCliRunLog final : public IQVRunLog {
 public:
  explicit TQVCliRunLog(const TQVCliEventSink& OnEvent) : fOnEvent(OnEvent) {}
  void LogEvent(const std::string& Text) override { fOnEvent(Text); }

 private:
  const TQVCliEventSink& fOnEvent;
};

}  // namespace

TQVCliRunResult QVCliRunProject(IQVMorvaneExecutionContext* IContext,
                                IQVMorvaneLanguagePackage* IPackage,
                                TAWorkspace_AProjects_AProject* AProject,
                                TAOptions_AQueries_AQuery* AQuery, const TQVCliEventSink& OnEvent,
                                unsigned Jobs) {
  TQVCliRunLog log(OnEvent);
  TQVQueryTransformer transformer(&log, &identity());
  transformer.SetJobs(Jobs);
  AProject->GetAErrors()->Clear();
  transformer.RunQuery(IContext, IPackage, *AProject, *AQuery);
  TQVCliRunResult r;
  r.Hits = QVReadHitTable(transformer.ResultsXml());
  r.Html = AProject->GetAHits()->GetXML();
  return r;
}

void QVCliWriteSchemaReport(IQVMorvaneLanguagePackage* IPackage, const std::string& FileName) {
  QVYaccSchemaToHtml(IPackage, FileName, &identity());
}
