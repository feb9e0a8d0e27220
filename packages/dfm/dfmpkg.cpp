// The text-DFM package library: the package object behind the one export.
#include <exception>
#include <string>

#include "QVDelphi5DfmBinary.h"
#include "QVDelphi5DfmProducer.h"
#include "QVInterfacedObject.h"
#include "QVProcessingInfoF.h"

namespace {

const char* const kBaseLanguage = "Borland Delphi 5 Text DFM";

class TQVBorlandDfmpkgPackage final : public TQVInterfacedObject<IQVMorvaneLanguagePackage> {
 public:
  TQVBorlandDfmpkgPackage()
      : fIYaccSchema(new TQVYaccMorvaneSchema(TTemplatedParser::ClassRef())),
        fILexSchema(new TQVLexMorvaneSchema(TTemplatedParser::ClassRef())) {}

  QVBStr PackageGuid() override {
    return QVAnsiToSysString("{1F3702D3-EE7F-4860-8E0D-AF145447E1A3}");
  }
  QVBStr PackageCopyright() override {
    return QVAnsiToSysString("Copyright (c) 2026 the morvane developers. All rights reserved.");
  }
  QVBStr BaseLanguageVersion() override { return QVAnsiToSysString("13.0"); }
  QVBStr BaseLanguage() override { return QVAnsiToSysString(kBaseLanguage); }
  QVBStr BaseLanguageDescription() override {
    return QVAnsiToSysString(std::string("\"") + kBaseLanguage +
                             "\" is a language for description of forms, their components, and "
                             "properties.");
  }
  QVBStr FileNameFilter() override {
    return QVAnsiToSysString("Borland Delphi 5 Text DFM Files (*.DFM)|*.DFM");
  }
  IQVMorvaneSchema* ILexSchema() override {
    return TQVIntf<IQVMorvaneSchema>(fILexSchema).detach();
  }
  IQVMorvaneSchema* IYaccSchema() override {
    return TQVIntf<IQVMorvaneSchema>(fIYaccSchema).detach();
  }

  QVBool CreateSyntaxHighlighterForUrl(const char16_t* Url, IQVMorvaneExecutionContext* IContext,
                                       IQVMorvaneProcessingOptions* IOptions,
                                       IQVSyntaxHighlight** IHighlighter,
                                       IQVMorvaneProcessingInfo** IInfo) override {
    if (IHighlighter) *IHighlighter = nullptr;
    if (IInfo) *IInfo = nullptr;
    TQVIntf<IQVMorvaneProcessingInfo> last;
    try {
      const std::u16string url(Url ? std::u16string(Url, QVSysStringLen(Url)) : std::u16string());
      TQVIntf<IQVSyntaxHighlight> h(
          new TQVDelphi5DfmHighlighter(this, url, IContext, IOptions, &QVDfmCreateLexerClass));
      if (!IHighlighter) return 0;
      *IHighlighter = h.detach();
      return 1;
    } catch (const std::exception& e) {
      fail(last, Url, e.what());
    } catch (...) {
      fail(last, Url, "Unknown failure.");
    }
    if (IInfo) *IInfo = last.detach();
    return 0;
  }

  QVBool ProduceFullXmlTreeForUrl(const char16_t* Url, IQVMorvaneExecutionContext* IContext,
                                  IQVMorvaneProcessingOptions*, IQVMorvaneConsumer* IConsumer,
                                  IQVMorvaneProcessingInfo** IInfo) override {
    if (IInfo) *IInfo = nullptr;
    TQVIntf<IQVMorvaneProcessingInfo> last;
    bool ok = false;
    try {
      TQVDelphi5DfmProducer producer(IContext, IConsumer);
      ok = producer.Execute(QVSysStringToAnsi(Url));
      last = TQVIntf<IQVMorvaneProcessingInfo>::adopt(producer.GetProcessingInfo());
    } catch (const std::exception& e) {
      ok = false;
      fail(last, Url, e.what());
    } catch (...) {
      ok = false;
      fail(last, Url, "Unknown failure.");
    }
    if (IInfo) *IInfo = last.detach();
    return ok ? 1 : 0;
  }

 private:
  static void fail(TQVIntf<IQVMorvaneProcessingInfo>& last, const char16_t* Url,
                   const std::string& reason) noexcept {
    try {
      TQVProcessingInfo::Append(last, icError, 1,
                                Url ? std::u16string(Url, QVSysStringLen(Url)) : std::u16string(),
                                QVAnsiToWide(reason), u"", u"", -1, -1, -1);
    } catch (...) {
      // Out of memory while reporting: nothing more can be said.
    }
  }

  TQVIntf<IQVMorvaneSchema> fIYaccSchema;
  TQVIntf<IQVMorvaneSchema> fILexSchema;
};

}  // namespace

QV_PACKAGE_EXPORT QVHResult QVCreatePackageInstance(IQVMorvaneExecutionContext*,
                                                    IQVMorvaneLanguagePackage** IPackage) {
  if (!IPackage) return QV_E_POINTER;
  *IPackage = nullptr;
  try {
    auto* p = new TQVBorlandDfmpkgPackage();
    p->AddRef();
    *IPackage = p;
    return QV_S_OK;
  } catch (...) {
    return QV_E_FAIL;
  }
}
