#include "QVCliRun.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "QVCliCommands.h"
#include "QVClock.h"
#include "QVHostContext.h"
#include "QVInterfacePtr.h"
#include "QVObjectSchema.h"
#include "QVProcessingInfoF.h"
#include "QVQuery.h"
#include "QVSchemaReport.h"
#include "QVUtility.h"
#include "QVVerInfo.h"
#include "QVWideString.h"
#include "QVXmlConsumer.h"
#include "QVXmlDom.h"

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

/// The run of one project, step for step as the Run command's transformer does it.
class TQVCliRun {
 public:
  TQVCliRun(IQVMorvaneExecutionContext* IContext, IQVMorvaneLanguagePackage* IPackage,
            TAWorkspace_AProjects_AProject* AProject, TAOptions_AQueries_AQuery* AQuery,
            const TQVCliEventSink& OnEvent)
      : fIContext(IContext),
        fIPackage(IPackage),
        fAProject(AProject),
        fAQuery(AQuery),
        fOnEvent(OnEvent) {}

  TQVCliRunResult RunQuery() {
    TQVIntf<IQVProgress> progress;
    if (fIContext) progress = TQVIntf<IQVProgress>::adopt(fIContext->IProgress());
    if (progress) progress->BeginBusy(this);
    struct TEnd {
      IQVProgress* p;
      void* s;
      ~TEnd() {
        if (p) p->EndBusy(s);
      }
    } end{progress.get(), this};
    if (progress)
      progress->SetMessage(this, TWideString(std::string_view("Processing files...")).get());
    fAProject->GetAHits()->SetXML("");
    auto* resultsRaw = new TQVXmlTransientTree();
    TQVIntf<IQVMorvaneConsumer> results(resultsRaw);
    TQVFillInBlanksQuery query;
    std::string xsl;
    query.Start(gIIdentity, fIPackage, *fAQuery, results.get(), xsl);
    std::string last;
    try {
      auto* files = fAProject->GetAFiles();
      const int32_t count = files->Count();
      for (files->First(); !files->Eol(); files->Next()) {
        if (progress && !progress->CanContinueBusy()) break;
        if (progress) progress->SetProgress(this, count ? files->Index() * 100 / count : 0);
        last = files->CurrentElement()->GetQualifiedName();
        if (progress) progress->SetMessage(this, TWideString(std::string_view(last)).get());
        if (CompileSourceIntoCmv(last)) TransformCmvIntoXml(last, xsl, results.get());
      }
    } catch (...) {
      query.Commit();
      throw;
    }
    query.Commit();
    TQVCliRunResult r;
    r.Hits = QVReadHitTable(resultsRaw->fData);
    r.Html = TransformXmlToHtml(resultsRaw->fData, last);
    fAProject->GetAHits()->SetXML(r.Html);
    return r;
  }

 private:
  std::string TreeFileName(const std::string& Source) {
    std::string folder = fAProject->GetAOptions()->GetAOptions()->GetAGeneral()->GetTempFolder();
    if (folder.empty() || !QVDirectoryExists(folder)) folder = QVGetTempFolder();
    if (folder.back() != '/') folder += '/';
    auto slash = Source.rfind('/');
    return folder + (slash == std::string::npos ? Source : Source.substr(slash + 1)) + ".cmv";
  }

  bool CompileSourceIntoCmv(const std::string& Source) {
    const std::string tree = TreeFileName(Source);
    struct stat st {};
    if (stat(tree.c_str(), &st) == 0 && QVCompareFileModifiedTimestamp(Source, tree) < 0)
      return true;
    if (CompileFile(Source, tree)) return true;
    fOnEvent("Unable to compile file (" + Source + ").");
    return false;
  }

  bool CompileFile(const std::string& Source, const std::string& Tree) {
    bool result = true;
    TQVIntf<IQVMorvaneConsumer> consumer(new TQVXmlPersistentTree(Tree));
    consumer->AddRaw(TWideString(std::string_view("<?xml version=\"1.0\"?>")).get());
    TQVIntf<IQVMorvaneProcessingInfo> info;
    bool ok =
        fIPackage->ProduceFullXmlTreeForUrl(TWideString(std::string_view(Source)).get(), fIContext,
                                            nullptr, consumer.get(), info.out()) != 0;
    if (info) AddInfoToLog(info.get());
    try {
      consumer.reset();
    } catch (const std::exception& e) {
      result = false;
      fOnEvent(e.what());
    }
    if (!ok) {
      result = false;
      std::remove(Tree.c_str());
      if (!info) fOnEvent("Unknown syntax error.");
    }
    return result;
  }

  void TransformCmvIntoXml(const std::string& Source, const std::string& Xsl,
                           IQVMorvaneConsumer* Results) {
    if (!TransformXmlWithXsl(TreeFileName(Source), "", "", Xsl, Results))
      fOnEvent("Unable to query file (" + Source + ").");
  }

  std::string TransformXmlToHtml(const std::string& ResultsXml, const std::string& Last) {
    auto* raw = new TQVXmlTransientTree();
    TQVIntf<IQVMorvaneConsumer> html(raw);
    if (TransformXmlWithXsl("", ResultsXml, QVGetProgramFolder() + "fill-in-blanks.mpt", "",
                            html.get()))
      return raw->fData;
    fOnEvent("Unable to format file (" + Last + ").");
    return "";
  }

  bool TransformXmlWithXsl(const std::string& InUrl, const std::string& InData,
                           const std::string& InXsl, const std::string& XslData,
                           IQVMorvaneConsumer* IConsumer) {
    TQVXmlDocument xml;
    if (!InData.empty())
      xml.LoadXml(InData);
    else
      xml.Load(InUrl);
    if (xml.ParseError().ErrorCode != 0) {
      LogParseError(xml.ParseError());
      return false;
    }
    TQVXmlDocument xsl;
    if (!XslData.empty())
      xsl.LoadXml(XslData, true);
    else
      xsl.Load(InXsl, true);
    if (xsl.ParseError().ErrorCode != 0) {
      LogParseError(xsl.ParseError());
      return false;
    }
    try {
      std::string out = xml.TransformNode(xsl);
      IConsumer->AddRaw(TWideString(std::string_view(out)).get());
      return true;
    } catch (const std::exception& e) {
      TQVIntf<IQVMorvaneProcessingInfo> record;
      TQVProcessingInfo::Append(record, icError, 1, QVAnsiToWide(InUrl), QVAnsiToWide(e.what()),
                                u"", u"", -1, -1, -1);
      AddInfoToLog(record.get());
      return false;
    }
  }

  void LogParseError(const TQVXmlParseError& E) {
    fOnEvent(E.Reason + " Token \"" + E.SrcText + "\" at [" + std::to_string(E.Line) + ":" +
             std::to_string(E.LinePos) + "].");
  }

  void AddInfoToLog(IQVMorvaneProcessingInfo* IInfo) {
    auto* errors = fAProject->GetAErrors();
    const int32_t limit = fAProject->GetAOptions()->GetMaxErrors();
    for (auto r = TQVIntf<IQVMorvaneProcessingInfo>::adopt(IInfo->GetFirstInfo());
         r && !fErrorLimitHit; r = TQVIntf<IQVMorvaneProcessingInfo>::adopt(r->GetNextInfo())) {
      errors->Last();
      errors->InsertEmptyAfter();
      errors->Next();
      auto* e = errors->CurrentElement();
      e->SetErrorGuid(QVCreateGuid());
      const auto c = r->GetCategory();
      e->SetCategory(c == icError     ? "Error"
                     : c == icWarning ? "Warning"
                     : c == icHint    ? "Hint"
                                      : "None");
      std::time_t now = std::time(nullptr);
      e->SetDate(QVShortDateText(now));
      e->SetTime(QVLongTimeText(now));
      e->SetUrl(TWideString::adopt(r->GetUrl()).ansi());
      e->SetReason(TWideString::adopt(r->GetReason()).ansi());
      e->SetLineNo(r->GetLineNo());
      e->SetLinePos(r->GetLinePos());
      if (errors->Count() > limit) {
        fOnEvent("Unable to log more errors, maximum number of errors has been reached (" +
                 std::to_string(limit) + ").");
        fErrorLimitHit = true;
      }
    }
  }

  IQVMorvaneExecutionContext* fIContext;
  IQVMorvaneLanguagePackage* fIPackage;
  TAWorkspace_AProjects_AProject* fAProject;
  TAOptions_AQueries_AQuery* fAQuery;
  const TQVCliEventSink& fOnEvent;
  bool fErrorLimitHit = false;
};

}  // namespace

TQVCliRunResult QVCliRunProject(IQVMorvaneExecutionContext* IContext,
                                IQVMorvaneLanguagePackage* IPackage,
                                TAWorkspace_AProjects_AProject* AProject,
                                TAOptions_AQueries_AQuery* AQuery, const TQVCliEventSink& OnEvent) {
  return TQVCliRun(IContext, IPackage, AProject, AQuery, OnEvent).RunQuery();
}

void QVCliWriteSchemaReport(IQVMorvaneLanguagePackage* IPackage, const std::string& FileName) {
  QVYaccSchemaToHtml(IPackage, FileName, &identity());
}
