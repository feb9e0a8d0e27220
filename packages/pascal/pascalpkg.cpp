#include "pascalpkg.h"

#include <exception>
#include <string>

#include "QVDelphi5Lexer.h"
#include "QVDelphi5Producer.h"
#include "QVProcessingInfoF.h"
#include "QVWideString.h"
#include "QVYaccLib.h"

namespace {

std::u16string urlText(const char16_t* Url) {
  return std::u16string(Url ? std::u16string_view(Url, QVSysStringLen(Url)) : u"");
}

/// The record of a failure caught at the boundary: the message, the file, no position.
void appendFailure(TQVIntf<IQVMorvaneProcessingInfo>& Last, const char16_t* Url,
                   const std::string& Reason) noexcept {
  try {
    TQVProcessingInfo::Append(Last, icError, 1, urlText(Url), QVAnsiToWide(Reason), u"", u"", -1,
                              -1, -1);
  } catch (...) {
    // Out of memory while reporting: nothing more can be said, and nothing may cross the boundary.
  }
}

}  // namespace

TQVBorlandObjectPascal130Package::TQVBorlandObjectPascal130Package()
    : fIYaccSchema(new TQVYaccMorvaneSchema(TQVDelphi5TemplatedParser::ClassRef())),
      fILexSchema(new TQVLexMorvaneSchema(TQVDelphi5TemplatedParser::ClassRef())) {}

QVBStr TQVBorlandObjectPascal130Package::PackageGuid() {
  return QVAnsiToSysString("{BC62B507-6CB1-4E96-90D3-2FEAE2EAA253}");
}

QVBStr TQVBorlandObjectPascal130Package::PackageCopyright() {
  return QVAnsiToSysString("Copyright (c) 2026 the morvane developers. All rights reserved.");
}

QVBStr TQVBorlandObjectPascal130Package::BaseLanguageVersion() { return QVAnsiToSysString("13.0"); }

QVBStr TQVBorlandObjectPascal130Package::BaseLanguage() {
  return QVAnsiToSysString("Borland Delphi 5 Object Pascal");
}

QVBStr TQVBorlandObjectPascal130Package::BaseLanguageDescription() {
  return QVAnsiToSysString(
      "\"Borland Delphi 5 Object Pascal\" is a general purpose programming language implemented "
      "in Borland Delphi and Kylix.");
}

QVBStr TQVBorlandObjectPascal130Package::FileNameFilter() {
  return QVAnsiToSysString(
      "Borland Delphi 5 Object Pascal Files (*.PAS; *.DPK; *.DPR)|*.PAS;*.DPK;*.DPR");
}

IQVMorvaneSchema* TQVBorlandObjectPascal130Package::ILexSchema() {
  return TQVIntf<IQVMorvaneSchema>(fILexSchema).detach();
}

IQVMorvaneSchema* TQVBorlandObjectPascal130Package::IYaccSchema() {
  return TQVIntf<IQVMorvaneSchema>(fIYaccSchema).detach();
}

QVBool TQVBorlandObjectPascal130Package::CreateSyntaxHighlighterForUrl(
    const char16_t* Url, IQVMorvaneExecutionContext* IContext,
    IQVMorvaneProcessingOptions* IOptions, IQVSyntaxHighlight** IHighlighter,
    IQVMorvaneProcessingInfo** IInfo) {
  if (IHighlighter) *IHighlighter = nullptr;
  if (IInfo) *IInfo = nullptr;
  TQVIntf<IQVMorvaneProcessingInfo> last;
  try {
    TQVIntf<IQVSyntaxHighlight> highlighter(new TQVDelphi5Highlighter(
        this, urlText(Url), IContext, IOptions, &TTemplatedLexer::Create));
    if (!IHighlighter) return 0;
    *IHighlighter = highlighter.detach();
    return 1;
  } catch (const std::exception& e) {
    appendFailure(last, Url, e.what());
  } catch (...) {
    appendFailure(last, Url, "Unknown failure.");
  }
  if (IInfo) *IInfo = last.detach();
  return 0;
}

QVBool TQVBorlandObjectPascal130Package::ProduceFullXmlTreeForUrl(
    const char16_t* Url, IQVMorvaneExecutionContext* IContext,
    IQVMorvaneProcessingOptions* IOptions, IQVMorvaneConsumer* IConsumer,
    IQVMorvaneProcessingInfo** IInfo) {
  if (IInfo) *IInfo = nullptr;
  TQVIntf<IQVMorvaneProcessingInfo> last;
  bool ok = false;
  try {
    TQVDelphi5Producer producer(IContext, IConsumer, std::string(), TQVPackageOptions(IOptions));
    ok = producer.Execute(QVSysStringToAnsi(Url));
    last = producer.GetProcessingInfo();
  } catch (const std::exception& e) {
    appendFailure(last, Url, e.what());
    ok = false;
  } catch (...) {
    appendFailure(last, Url, "Unknown failure.");
    ok = false;
  }
  if (IInfo) *IInfo = last.detach();
  return ok ? 1 : 0;
}

QV_PACKAGE_EXPORT QVHResult QVCreatePackageInstance(IQVMorvaneExecutionContext*,
                                                    IQVMorvaneLanguagePackage** IPackage) {
  if (!IPackage) return QV_E_POINTER;
  *IPackage = nullptr;
  try {
    TQVIntf<IQVMorvaneLanguagePackage> package(new TQVBorlandObjectPascal130Package());
    *IPackage = package.detach();
    return QV_S_OK;
  } catch (...) {
    return QV_E_FAIL;
  }
}
